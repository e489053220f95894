// The door under a real BBS host, ENiGMA½, set up as the guide says: the board runs on the
// loopback address, a scripted caller connects over telnet (its screen a libvterm terminal,
// which answers the host's cursor position requests as a terminal would; a UTF-8 terminal or
// a CP437 BBS terminal, the host converting the door's CP437 for each), signs up, and the
// host starts the door at the end of the application. The first caller's name comes on the
// command line, the second one's from a DOOR32.SYS drop file; the first goes through the
// interview to its end, the second hangs up in the middle of it.
//
// It needs an ENiGMA½ checkout with its Node modules installed, named by VORNAK_ENIGMA_DIR
// (the README says how to make one), and Node.js; without them it is skipped with the reason.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "testing/board_config.h"
#include "tests/support/emulator.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How many door processes run in the directory.
int doors_running_in(const std::string& directory) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char exe[4096] = {}, cwd[4096] = {};
    const std::string base = "/proc/" + pid;
    if (readlink((base + "/exe").c_str(), exe, sizeof exe - 1) <= 0) continue;
    if (readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1) <= 0) continue;
    if (std::string(exe) == executable_path() && std::string(cwd) == directory) ++count;
  }
  closedir(proc);
  return count;
}

// The board's files: ENiGMA½'s configuration and menus (its own templates, with the new-user
// chain and the door's entries as the guide sets them up), and the door's directory.
// How the host connects the door to its caller: a pseudo-terminal of its own (io: stdio), or a
// socket of plain bytes (io: socket), which socat connects to the host's port and hands to the
// door as its standard input and output, VORNAK_SOCKET=raw.
enum class DoorIo { Stdio, Socket };
const char* name_of(DoorIo io) {
  return io == DoorIo::Stdio ? "io: stdio" : "io: socket, through socat";
}

struct Board {
  Board(const std::string& checkout, int port, DoorIo io) : io_(io) {
    for (const char* folder : {"config", "config/menus", "db", "logs", "drop", "door", "mail",
                               "bin"})
      mkdir(root.file(folder).c_str(), 0755);
    const std::string templates = checkout + "/misc/menu_templates/";
    std::string includes;
    for (const char* name : {"message_base", "private_mail", "login", "new_user", "doors",
                             "file_base", "activitypub"}) {
      std::string text = file_text(templates + name + ".in.hjson");
      if (std::string(name) == "new_user") {
        // Both ways out of the application: the first caller (the SysOp) and everyone else.
        const std::string first = "next: fullLoginSequenceLoginArt";
        const std::string second = "next: newUserFeedbackToSysOpPreamble";
        text.replace(text.find(first), first.size(), "next: newUserInterview");
        text.replace(text.find(second), second.size(), "next: newUserInterviewDropFile");
      }
      root.write(std::string("config/menus/test-") + name + ".hjson", text);
      includes += std::string("test-") + name + ".hjson\n";
    }
    root.write("config/menus/vornak.hjson", door_menu());
    includes += "vornak.hjson\n";
    std::string main = file_text(templates + "main.in.hjson");
    main.replace(main.find("%INCLUDE_FILES%"), 15, includes);
    root.write("config/menus/test-main.hjson", main);
    root.write("config/config.hjson", config(port));

    root.write("door/CONFIG.VNK", BoardConfig{.sysop = "Sam SysOp",
                                              .bbs = "The Test BBS",
                                              .mail = "Y",
                                              .recipient = "sam",
                                              .mail_directory = root.file("mail"),
                                              .door_directory = root.file("door")}
                                      .text());
    // Byte 255 (a no-break space) reaches the caller as one glyph, on any connection.
    root.write("door/STRINGS.VNK", "Welcome to the board.\r\nA few \xff questions first.\r\n");
    root.write("door/QUESTION.DAT", "Your real name?\r\nWhere are you calling from?\r\n");
    // The mail tool, on the PATH the menu entry gives the door.
    root.write("bin/slmail", "#!/bin/sh\necho \"$@\" >> args.txt\ncat VNKNEWU.TXT >> notices.txt\n");
    chmod(root.file("bin/slmail").c_str(), 0755);
  }

  std::string door_menu() const {
    const std::string common = "            cwd: " + root.file("door") +
                               "\n"
                               "            env: { PATH: \"" +
                               root.file("bin") +
                               ":/usr/bin:/bin\", LC_ALL: \"C\", VORNAK_IDLE: \"300\" }\n"
                               "            encoding: cp437\n";
    // The name on the command line (io: stdio only: socat's EXEC would split it at its own
    // separators), or from the DOOR32.SYS drop file.
    const std::string by_name = "            dropFileType: none\n"
                                "            cmd: " +
                                executable_path() +
                                "\n"
                                "            args: [ \"{userName}\" ]\n"
                                "            io: stdio\n";
    const std::string by_drop_file = "            dropFileType: DOOR32\n"
                                     "            cmd: /usr/bin/env\n"
                                     "            args: [ \"VORNAK_DROPFILE={dropFileDir}\", \"" +
                                     executable_path() +
                                     "\" ]\n"
                                     "            io: stdio\n";
    const std::string on_socket = "            dropFileType: DOOR32\n"
                                  "            cmd: /usr/bin/env\n"
                                  "            args: [ \"VORNAK_DROPFILE={dropFileDir}\", "
                                  "\"VORNAK_SOCKET=raw\", \"" +
                                  find_program("socat") +
                                  "\", \"TCP:127.0.0.1:{srvPort}\", \"EXEC:" +
                                  executable_path() +
                                  "\" ]\n"
                                  "            io: socket\n";
    auto entry = [&](const char* menu, const char* name, const std::string& how) {
      return std::string("        ") + menu +
             ": {\n"
             "            desc: New User Interview\n"
             "            module: abracadabra\n"
             "            next: fullLoginSequenceLoginArt\n"
             "            config: {\n"
             "            name: " +
             name + "\n" + how + common + "            }\n        }\n";
    };
    const bool socket = io_ == DoorIo::Socket;
    return "{\n    menus: {\n" +
           entry("newUserInterview", "Vornak", socket ? on_socket : by_name) +
           entry("newUserInterviewDropFile", "VornakDropFile", socket ? on_socket : by_drop_file) +
           "    }\n}\n";
  }

  std::string config(int port) const {
    return "{\n"
           "    general: {\n"
           "        boardName: \"Vornak Test\"\n"
           "        menuFile: \"" +
           root.file("config/menus/test-main.hjson") +
           "\"\n"
           "    }\n"
           "    paths: {\n"
           "        db: \"" +
           root.file("db/") + "\"\n        modsDb: \"" + root.file("db/mods/") +
           "\"\n        logs: \"" + root.file("logs/") + "\"\n        dropFiles: \"" +
           root.file("drop/") +
           "\"\n"
           "    }\n"
           "    loginServers: {\n"
           "        telnet: { port: " +
           std::to_string(port) +
           ", address: \"127.0.0.1\", enabled: true }\n"
           "        ssh: { enabled: false }\n"
           "        webSocket: { ws: { enabled: false }, wss: { enabled: false } }\n"
           "    }\n"
           "    contentServers: {\n"
           "        web: { http: { enabled: false }, https: { enabled: false } }\n"
           "    }\n"
           "    messageConferences: {\n"
           "        local: {\n"
           "            \"name\": \"Local\", \"desc\": \"Local talk\", \"default\": true\n"
           "            areas: {\n"
           "                local_general: { \"name\": \"General\", \"desc\": \"Chat\", "
           "\"default\": true }\n"
           "            }\n"
           "        }\n"
           "    }\n"
           "}\n";
  }

  std::string records() const { return without_time(root.read("door/NEWUSER.DAT")); }

  TempDir root;

 private:
  DoorIo io_;
};

// The board's process, ended with the test.
class Host {
 public:
  Host(const std::string& checkout, const Board& board, int port) : port_(port) {
    log_ = board.root.file("logs/node.out");
    pid_ = fork();
    if (pid_ == 0) {
      // Its banner and its complaints, for a test that fails to show.
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      exec_program({.directory = checkout,
                    .arguments = {"main.js", "--config", board.root.file("config/")},
                    .program = find_program("node")});
    }
  }
  ~Host() {
    kill(pid_, SIGTERM);
    for (int n = 0; n < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++n) usleep(10000);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Waits until the board takes callers.
  bool ready(std::chrono::seconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (!listening_on_loopback(port_)) {
      if (Clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) != 0) return false;
      usleep(50000);
    }
    return true;
  }
  std::string errors() const { return file_text(log_); }

 private:
  int port_;
  int pid_ = -1;
  std::string log_;
};

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                        SE = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

// The caller's terminal: one of today's terminal emulators, which the host sends UTF-8, or a
// BBS terminal, which it sends CP437 (shown here through the CP437 glyph table, since libvterm
// reads UTF-8 alone).
enum class Terminal { Utf8, Cp437 };

// A caller with a telnet client and an 80x25 terminal, scripted.
class Caller {
 public:
  Caller(int port, Terminal terminal) : fd_(connect_to_loopback(port)), terminal_(terminal) {}
  ~Caller() { hang_up(); }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void type(const std::string& keys) { send(keys); }

  // Reads what comes until the condition holds; false when the time runs out first.
  bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
      if (Clock::now() > deadline || !pump(20ms)) return condition();
    }
    return true;
  }
  bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    return wait_for([&] { return screen_text().find(text) != std::string::npos; }, timeout);
  }
  // Reads until nothing has come for `quiet`.
  void wait_quiet(std::chrono::milliseconds quiet) {
    for (std::size_t before = data_.size() + 1; before != data_.size();) {
      before = data_.size();
      pump(quiet);
    }
  }

  std::string screen_text() const {
    std::string text;
    for (int r = 1; r <= screen_.rows(); ++r) {
      for (int c = 1; c <= screen_.columns(); ++c) append_utf8(text, screen_.glyph(r, c));
      text += '\n';
    }
    return text;
  }
  std::string dump() const { return screen_.dump(); }
  const std::string& data() const { return data_; }

 private:
  void send(const std::string& bytes) {
    if (fd_ >= 0) (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void answer(unsigned char verb, unsigned char option) {
    send(std::string{static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)});
  }

  // One read: telnet answered, the rest shown. False once the board has closed the connection.
  bool pump(std::chrono::milliseconds wait) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    std::string shown;
    for (ssize_t i = 0; i < n; ++i) take(static_cast<unsigned char>(buffer[i]), shown);
    data_ += shown;
    if (terminal_ == Terminal::Cp437) {
      std::string glyphs;
      for (char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128)
          glyphs += c;
        else
          append_utf8(glyphs, cp437_code_point(byte));
      }
      shown = glyphs;
    }
    screen_.feed(shown);
    send(screen_.take_replies());
    return true;
  }

  void take(unsigned char b, std::string& shown) {
    if (command_.empty()) {
      if (b == IAC)
        command_ += static_cast<char>(b);
      else
        shown += static_cast<char>(b);
      return;
    }
    command_ += static_cast<char>(b);
    const auto verb = static_cast<unsigned char>(command_[1]);
    if (command_.size() == 2) {
      if (b == IAC) shown += static_cast<char>(b);
      if (b != SB && (b < WILL || b == IAC)) command_.clear();
      return;
    }
    if (verb == SB) {
      if (command_.size() >= 2 && b == SE && static_cast<unsigned char>(command_[command_.size() - 2]) == IAC) {
        // SB TTYPE SEND: the terminal's type, which tells the host its character set.
        if (static_cast<unsigned char>(command_[2]) == kTtype)
          send(std::string{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(kTtype),
                           0} +
               (terminal_ == Terminal::Utf8 ? "xterm" : "ansi-bbs") +
               std::string{static_cast<char>(IAC), static_cast<char>(SE)});
        command_.clear();
      }
      return;
    }
    // IAC verb option: agree to what a terminal session needs, refuse the rest, once each.
    const unsigned char option = b;
    command_.clear();
    if (verb == DO || verb == DONT) {
      if (answered_do_[option]) return;
      answered_do_[option] = true;
      if (verb == DONT) return;
      const bool agree = option == kTtype || option == kNaws || option == kSga || option == kBinary;
      answer(agree ? WILL : WONT, option);
      if (option == kNaws)
        send(std::string{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(kNaws), 0,
                         80, 0, 25, static_cast<char>(IAC), static_cast<char>(SE)});
    } else {
      if (answered_will_[option]) return;
      answered_will_[option] = true;
      if (verb == WONT) return;
      const bool agree = option == kEcho || option == kSga || option == kBinary;
      answer(agree ? DO : DONT, option);
    }
  }

  int fd_ = -1;
  Terminal terminal_;
  Emulator screen_;
  std::string command_;
  std::string data_;
  bool answered_do_[256] = {};
  bool answered_will_[256] = {};
};

// From the board's first screen to the door's: the application filled in and sent.
::testing::AssertionResult sign_up(Caller& caller, const std::string& name,
                                   const std::string& email) {
  if (!caller.wait_for_text("apply"))
    return ::testing::AssertionFailure() << "no login menu:\n" << caller.screen_text();
  caller.type("\x1b[B\r");  // down to "apply"
  if (!caller.wait_for_text("smash your keyboard"))
    return ::testing::AssertionFailure() << "no preamble:\n" << caller.screen_text();
  caller.type("\r");
  if (!caller.wait_for_text("NEW USER APPLICATION"))
    return ::testing::AssertionFailure() << "no application:\n" << caller.screen_text();
  // Each field, then Tab to the next; the screen shows each as it is typed.
  const std::pair<std::string, std::string> fields[] = {
      {name, name},           {name, name},   {"19800101", "1980/01/01"}, {"F", "F"},
      {"Paris", "Paris"},     {"", ""},       {email, email},             {"", ""},
      {"sesame42x", "*****"}, {"sesame42x", ""},
  };
  for (const auto& [keys, shown] : fields) {
    caller.type(keys);
    if (!shown.empty() && !caller.wait_for_text(shown))
      return ::testing::AssertionFailure() << "the field never showed " << keys << ":\n"
                                           << caller.screen_text();
    caller.wait_quiet(100ms);
    caller.type("\t");
  }
  caller.wait_quiet(200ms);
  caller.type("\r");  // apply
  const auto applied = Clock::now();
  if (!caller.wait_for_text("[Paused]"))
    return ::testing::AssertionFailure() << "the door never started:\n" << caller.screen_text();
  std::cout << "[figures] " << name << ": the door's first screen "
            << std::chrono::duration<double>(Clock::now() - applied).count()
            << " s after the application was sent\n";
  return ::testing::AssertionSuccess();
}

void interview_under_enigma(const std::string& checkout, DoorIo io);

TEST(UnderEnigma, ACallerSignsUpAndTheDoorRunsAsOnItsOwnTerminal) {
  const char* checkout_env = std::getenv("VORNAK_ENIGMA_DIR");
  if (!checkout_env || !*checkout_env)
    GTEST_SKIP() << "VORNAK_ENIGMA_DIR does not name an ENiGMA½ checkout (README: the host test)";
  const std::string checkout = checkout_env;
  if (!is_directory(checkout + "/node_modules") || file_text(checkout + "/main.js").empty())
    GTEST_SKIP() << checkout << " is not an ENiGMA½ checkout with its Node modules installed";
  if (find_program("node").empty()) GTEST_SKIP() << "node is missing";
  if (find_program("socat").empty()) GTEST_SKIP() << "socat is missing: scripts/deps.sh installs it";
  for (DoorIo io : {DoorIo::Stdio, DoorIo::Socket}) {
    SCOPED_TRACE(name_of(io));
    interview_under_enigma(checkout, io);
    if (HasFatalFailure()) return;
  }
}

void interview_under_enigma(const std::string& checkout, DoorIo io) {
  int port = 0;
  close(listen_on_loopback(port));
  Board board(checkout, port, io);
  Host host(checkout, board, port);
  const auto started = Clock::now();
  ASSERT_TRUE(host.ready(60s)) << "the board never listened:\n" << host.errors();
  std::cout << "[figures] " << name_of(io) << ": the board took callers "
            << std::chrono::duration<double>(Clock::now() - started).count()
            << " s after it was started\n";

  // The door on a pseudo-terminal of its own, with the same board, for the screens to match.
  TempDir alone;
  alone.write("CONFIG.VNK", board.root.read("door/CONFIG.VNK"));
  alone.write("STRINGS.VNK", board.root.read("door/STRINGS.VNK"));
  alone.write("QUESTION.DAT", board.root.read("door/QUESTION.DAT"));
  PtyRun pty({.directory = alone.path(), .arguments = {"Ann Smith"}, .env = {{"LC_ALL", "C.UTF-8"}}});

  {
    // Each connection with one of the two kinds of terminal, so that both are seen.
    Caller ann(port, io == DoorIo::Stdio ? Terminal::Utf8 : Terminal::Cp437);
    ASSERT_TRUE(sign_up(ann, "Ann Smith", "ann@example.org")) << host.errors();
    struct Step {
      const char* what;
      std::string keys;
      std::string shows;  // on the door's own terminal, once the keys have taken effect
    };
    const Step steps[] = {
        {"the welcome screen", "", "[Paused]"},
        {"the first question, an answer typed", " Ann Smiht\x7f\x7fth", " Ann Smith"},
        {"the second question, an answer with an arrow and Ins", "\rPars\x1b[D\x1b[2~i", "Paris"},
        {"the notice prompt", "\r", "Please type a one line message"},
    };
    int compared = 0;
    for (const Step& step : steps) {
      pty.type(step.keys);
      ann.type(step.keys);
      ASSERT_TRUE(pty.wait_for_text(step.shows)) << step.what << ":\n" << pty.screen_text();
      pty.wait_quiet(300ms);
      ++compared;
      EXPECT_TRUE(ann.wait_for([&] { return ann.dump() == pty.dump(); }, 10s))
          << "after " << step.what << ", the caller sees\n"
          << ann.dump() << "\nwhere the door's own terminal shows\n"
          << pty.dump();
    }
    std::cout << "[figures] " << name_of(io) << ": " << compared
              << " screens compared cell by cell with the door's own terminal\n";
    ann.type("Hello Sam\r");
    EXPECT_TRUE(ann.wait_for([&] {
      return ann.data().find("Thank you for using Vornak!!") != std::string::npos;
    })) << ann.screen_text();
    // Then the host's next menu, not the application again.
    EXPECT_TRUE(ann.wait_for([&] {
      return ann.screen_text().find("Thank you for using Vornak!!") == std::string::npos;
    })) << ann.screen_text();
    ann.wait_quiet(1s);
    EXPECT_EQ(ann.screen_text().find("NEW USER APPLICATION"), std::string::npos)
        << ann.screen_text();
  }
  EXPECT_EQ(board.records(),
            "Username ANN SMITH\r\nDate/Time D/T\r\nAnn Smith\r\nParis\r\n" + kFooter);
  EXPECT_EQ(board.root.read("mail/args.txt"),
            "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n");
  EXPECT_NE(board.root.read("mail/notices.txt").find("ANN SMITH"), std::string::npos);

  // The second caller's name comes from the drop file; they hang up in the middle.
  {
    Caller bob(port, io == DoorIo::Stdio ? Terminal::Cp437 : Terminal::Utf8);
    ASSERT_TRUE(sign_up(bob, "Bob Jones", "bob@example.org")) << host.errors();
    bob.type(" Bob Jones\r");
    ASSERT_TRUE(bob.wait_for_text("Where are you calling from?")) << bob.screen_text();
    bob.type("Ber");
    ASSERT_TRUE(bob.wait_for_text(" Ber")) << bob.screen_text();
    bob.hang_up();
  }
  const auto left = Clock::now();
  const auto deadline = left + 10s;
  while (doors_running_in(board.root.file("door")) > 0 && Clock::now() < deadline) usleep(20000);
  EXPECT_EQ(doors_running_in(board.root.file("door")), 0) << "the door outlived its caller";
  std::cout << "[figures] " << name_of(io) << ": no door left running "
            << std::chrono::duration<double>(Clock::now() - left).count()
            << " s after the second caller hung up\n";
  EXPECT_EQ(board.records(), "Username ANN SMITH\r\nDate/Time D/T\r\nAnn Smith\r\nParis\r\n" +
                                 kFooter + "Username BOB JONES\r\nDate/Time D/T\r\nBob Jones\r\n");
  EXPECT_EQ(board.root.read("mail/args.txt"),
            "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n")
      << "a notice for the caller who hung up";
}

}  // namespace
}  // namespace vornak::test
