// The caller's TCP connection as standard input and output, handed over by the host (the test
// itself, or socat as a host would): the client's telnet commands never reach the questions,
// every line end a client sends is an Enter, byte 255 goes out doubled, and the client leaving
// is a hangup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using Host = SocketRun::Host;

const std::string kFooter =
    "        <> End Of User Info <>\r\n"
    "----------------------------------------\r\n";

std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

// What a telnet client sends on connecting, before the caller types anything.
const std::string kConnect =
    bytes({IAC,   DO, kSga, IAC, WILL, kTtype, IAC, WILL, kNaws, IAC, DO,  kEcho, IAC, SB,
           kNaws, 0,  80,   0,   25,   IAC,    SE,  IAC,  WONT,  5,   IAC, DONT,  34});

// Each 255 doubled, as on a telnet connection.
std::string doubled(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out;
}

struct Board {
  explicit Board(const std::string& mail = "N") {
    mkdir(dir.file("mail").c_str(), 0755);
    dir.write("CONFIG.VNK", BoardConfig{.mail = mail,
                                        .recipient = "sam",
                                        .mail_directory = dir.file("mail"),
                                        .door_directory = dir.path()}
                                .text());
    dir.write("STRINGS.VNK", "Hello \xff there.\r\n");
    dir.write("QUESTION.DAT", "Your real name?\r\nWhere from?\r\nAge?\r\nPhone?\r\n");
    // A mail tool that leaves a trace if it ever runs.
    dir.write("mail/slmail", "#!/bin/sh\necho ran > ran.txt\n");
    chmod(dir.file("mail/slmail").c_str(), 0755);
  }
  RunOptions options() { return {.directory = dir.path(), .arguments = {"ANN"}}; }
  TempDir dir;
};

const Host kHosts[] = {Host::Test, Host::Socat};
const char* name_of(Host host) {
  return host == Host::Test ? "the test's socket" : "socat";
}

bool have_socat() {
  return !find_program("socat").empty();
}

TEST(TelnetSocket, AnInterviewGivesThePipeRunsBytesAndRecord) {
  // The same answers through a pipe, with plain CRs and nothing of telnet.
  Board piped;
  RunResult pipe = run_redirected(piped.options(), "kAlice\rZ\xffrich\r42\r555\r");
  ASSERT_EQ(pipe.exit_code, 0);

  for (Host host : kHosts) {
    if (host == Host::Socat && !have_socat()) {
      ADD_FAILURE() << "socat is missing: scripts/deps.sh installs it";
      continue;
    }
    Board board;
    SocketRun run(board.options(), host);
    run.send(kConnect + "k");
    ASSERT_TRUE(run.wait_for("Your real name?")) << name_of(host);
    // A window size inside the answer; CR LF; a subnegotiation whose first half comes with
    // this line and the rest with the next.
    run.send("Al" + bytes({IAC, SB, kNaws, 0, 80, 0, 24, IAC, SE}) + "ice\r\n" +
             bytes({IAC, SB, kNaws, 0}));
    ASSERT_TRUE(run.wait_for("Where from?")) << name_of(host);
    // IAC IAC is the key 255; CR NUL; an option whose last byte (3, Ctrl-C on its own) comes
    // with the next line.
    run.send(bytes({80, 0, 24, IAC, SE}) + "Z" + bytes({IAC, IAC}) + "rich" +
             std::string("\r\0", 2) + bytes({IAC, DO}));
    ASSERT_TRUE(run.wait_for("Age?")) << name_of(host);
    run.send(bytes({kSga}) + "42\n");  // an LF alone
    ASSERT_TRUE(run.wait_for("Phone?")) << name_of(host);
    run.send("555\r\n");
    EXPECT_EQ(run.wait_exit(), 0) << name_of(host);

    EXPECT_EQ(run.received(), doubled(pipe.output)) << name_of(host);
    EXPECT_NE(run.received().find("Hello \xff\xff there."), std::string::npos) << name_of(host);
    EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
              without_time(piped.dir.read("NEWUSER.DAT")))
        << name_of(host);
    EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
              "Username ANN\r\nDate/Time D/T\r\nAlice\r\nZ\xffrich\r\n42\r\n555\r\n" + kFooter)
        << name_of(host);
  }
}

TEST(TelnetSocket, TheClientLeavingIsAHangup) {
  struct Case {
    const char* name;
    std::string mail;
    bool reset;            // the connection is reset rather than closed
    bool at_note = false;  // the client leaves at the note, after the questions
  };
  const Case cases[] = {
      {"closed, mail off", "N", false},         {"reset, mail off", "N", true},
      {"closed, mail on", "Y", false},          {"reset, mail on", "Y", true},
      {"closed at the note", "Y", false, true},
  };
  for (Host host : kHosts) {
    if (host == Host::Socat && !have_socat()) continue;
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + ", " + name_of(host);
      Board board(c.mail);
      SocketRun run(board.options(), host);
      run.send(kConnect + "k");
      ASSERT_TRUE(run.wait_for("Your real name?")) << name;
      std::string waiting_at = "Where from?";
      run.send("Alice\r\n");
      if (c.at_note) {
        run.send("Paris\r\n42\r\n555\r\n");
        waiting_at = "Please type a one line message to the SysOp now:";
      }
      ASSERT_TRUE(run.wait_for(waiting_at)) << name;
      run.send("Par");  // half an answer, never finished
      const std::string sent_before = run.received();
      if (c.reset) {
        run.reset();
      } else {
        run.close_sending();
      }
      EXPECT_EQ(run.wait_exit(), 0) << name;
      if (!c.reset) {
        EXPECT_EQ(run.received(), sent_before) << name << ": more was sent";
      }
      EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
                c.at_note
                    ? "Username ANN\r\nDate/Time D/T\r\nAlice\r\nParis\r\n42\r\n555\r\n" + kFooter
                    : "Username ANN\r\nDate/Time D/T\r\nAlice\r\n")
          << name;
      EXPECT_FALSE(board.dir.exists("mail/ran.txt")) << name << ": the mail tool ran";
      EXPECT_FALSE(board.dir.exists("mail/VNKNEWU.TXT")) << name;
    }
  }
}

}  // namespace
}  // namespace vornak::test
