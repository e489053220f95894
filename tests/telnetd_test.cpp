// The door behind a real telnet server, as a board built on inetd runs it: the real telnet
// client, on a pseudo-terminal read back by libvterm, connects to the loopback address; the
// test accepts the connection and hands it to inetutils' telnetd, which runs the door on a
// pseudo-terminal of its own in place of login.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether a process that is not the test's child has ended (gone, or a zombie).
bool has_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  if (!std::getline(stat, fields)) return true;
  const std::size_t close = fields.rfind(')');
  return close == std::string::npos || fields.substr(close + 2, 1) == "Z";
}

class TelnetBoard {
 public:
  TelnetBoard() {
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("QUESTION.DAT", "Your real name?\r\nWhere from?\r\nAge?\r\n");
    dir.write("STRINGS.VNK", "Hello.\r\n");
    // What a SysOp puts after telnetd's -E: the door in its directory, with its locale.
    dir.write("vornak-telnet", "#!/bin/bash\necho $$ > " + dir.file("door.pid") + "\ncd " +
                                   dir.path() + " || exit 1\nLC_ALL=C.UTF-8 exec " +
                                   executable_path() + " \"$@\"\n");
    chmod(dir.file("vornak-telnet").c_str(), 0755);
  }
  ~TelnetBoard() {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
  }

  // The client connects; telnetd serves it. Null when the programs are not there.
  std::unique_ptr<PtyRun> connect() {
    const std::string telnetd = find_program("telnetd"), telnet = find_program("telnet");
    if (telnetd.empty() || telnet.empty()) return nullptr;
    int port = 0;
    const int listener = listen_on_loopback(port);
    auto client =
        std::make_unique<PtyRun>(RunOptions{.directory = dir.path(),
                                            .arguments = {"127.0.0.1", std::to_string(port)},
                                            .program = telnet});
    const int connection = accept_within(listener, 10s);
    close(listener);
    if (connection < 0) throw std::runtime_error("the telnet client never connected");
    server_ = fork();
    if (server_ == 0) {
      for (int fd = 0; fd <= 2; ++fd) dup2(connection, fd);
      const std::string login = dir.file("vornak-telnet") + " ANN";
      execl(telnetd.c_str(), "telnetd", "-h", "-E", login.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(connection);
    return client;
  }

  // Waits for the door, which telnetd started, to end.
  bool door_ended(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    int pid = 0;
    while (Clock::now() < deadline) {
      if (pid == 0) std::ifstream(dir.file("door.pid")) >> pid;
      if (pid > 0 && has_ended(pid)) return true;
      usleep(10000);
    }
    return false;
  }

  TempDir dir;

 private:
  int server_ = -1;
};

// Past the pause, the first question answered, the second one asked.
void reach_second_question(PtyRun& client) {
  ASSERT_TRUE(client.wait_for_text("[Paused]")) << client.screen_text();
  client.type(" ");
  ASSERT_TRUE(client.wait_for_text("Your real name?")) << client.screen_text();
  client.type("Alice\r");
  ASSERT_TRUE(client.wait_for_text("Where from?")) << client.screen_text();
}

TEST(Telnetd, AWholeInterviewThroughTheTelnetClient) {
  TelnetBoard board;
  std::unique_ptr<PtyRun> client = board.connect();
  if (!client) GTEST_SKIP() << "telnetd or telnet is missing: scripts/deps.sh installs them";
  reach_second_question(*client);
  if (HasFatalFailure()) return;
  client->type("Z\xc3\xbcrich\r");  // ü, from a UTF-8 terminal
  ASSERT_TRUE(client->wait_for_text("Age?")) << client->screen_text();
  EXPECT_NE(client->screen_text().find(" Z\xc3\xbcrich"), std::string::npos)
      << client->screen_text();
  client->type("42\r");
  // The door's end closes the connection, and the client ends. (telnetd may drop what the door
  // wrote last, when it sees the door end: the closing line is not waited for.)
  EXPECT_EQ(client->wait_exit(), 0);
  EXPECT_TRUE(board.door_ended());
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username ANN\r\nDate/Time D/T\r\nAlice\r\nZ\x81rich\r\n42\r\n" + kFooter);
}

TEST(Telnetd, TheClientKilledMidInterviewIsAHangup) {
  TelnetBoard board;
  std::unique_ptr<PtyRun> client = board.connect();
  if (!client) GTEST_SKIP() << "telnetd or telnet is missing: scripts/deps.sh installs them";
  reach_second_question(*client);
  if (HasFatalFailure()) return;
  client->type("Par");
  ASSERT_TRUE(client->wait_for_text(" Par")) << client->screen_text();
  kill(client->pid(), SIGKILL);
  client->wait_exit();
  ASSERT_TRUE(board.door_ended()) << "the door outlived its caller";
  // The answers given so far, and no footer: the record shows it was cut off.
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username ANN\r\nDate/Time D/T\r\nAlice\r\n");
}

}  // namespace
}  // namespace vornak::test
