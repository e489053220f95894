// The caller's TCP connection as standard input and output, handed over by the host (the test
// itself, or socat as a host would), or on the descriptor that the host's DOOR32.SYS names with
// /dev/null on the standard streams: the caller sees the screen a pseudo-terminal shows, and
// their typing echoed as they type; telnet is negotiated once and never reaches the answers;
// byte 255 goes out doubled; the client leaving is a hangup. VORNAK_SOCKET=raw is the same
// without telnet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "testing/board_config.h"
#include "tests/support/emulator.h"
#include "tests/support/masks.h"
#include "tests/support/printable.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
using Host = SocketRun::Host;

std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, IP = 244;
constexpr int kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

std::string window_size(int columns, int rows) {
  return bytes({IAC, SB, kNaws, columns >> 8, columns & 255, rows >> 8, rows & 255, IAC, SE});
}

// What a telnet client sends on connecting, before the caller types anything: it agrees to
// what the door asks, offers and asks for more, and reports an 80x25 window.
const std::string kConnect = bytes({IAC, DO, kEcho, IAC, DO, kSga, IAC, WILL, kNaws, IAC, WILL,
                                    kTtype, IAC, DO, 5, IAC, WONT, 6}) +
                             window_size(80, 25);

struct Connection {
  const char* name;
  Host host;
  bool raw;
  // With the connection from DOOR32.SYS: the name from the command line rather than from the
  // drop file, which also has one.
  bool name_on_command_line = true;
};
const Connection kConnections[] = {
    {"telnet from the test's socket", Host::Test, false},
    {"telnet from socat", Host::Socat, false},
    {"VORNAK_SOCKET=raw", Host::Test, true},
    {"telnet from DOOR32.SYS's socket handle", Host::DropFile, false, false},
    {"VORNAK_SOCKET=raw from DOOR32.SYS's socket handle", Host::DropFile, true},
};

struct Board {
  explicit Board(const std::string& mail = "N", const std::string& locale = "C.UTF-8") {
    mkdir(dir.file("mail").c_str(), 0755);
    dir.write("CONFIG.VNK", BoardConfig{.mail = mail,
                                        .recipient = "sam",
                                        .mail_directory = dir.file("mail"),
                                        .door_directory = dir.path()}
                                .text());
    dir.write("STRINGS.VNK", "Hello \xff there.\r\n");
    dir.write("QUESTION.DAT", "Your real name?\r\nWhere from?\r\nAge?\r\nPhone?\r\n");
    // A mail tool that leaves a trace if it ever runs.
    write_mail_tool("#!/bin/sh\necho ran > ran.txt\n");
    env["LC_ALL"] = locale;
  }
  void write_mail_tool(const std::string& script) {
    dir.write("mail/slmail", script);
    chmod(dir.file("mail/slmail").c_str(), 0755);
  }
  RunOptions options() { return {.directory = dir.path(), .arguments = {"ANN"}, .env = env}; }
  // The options for a run on this connection: VORNAK_SOCKET, and the drop file that names the
  // connection, with what the door says on standard error kept in "stderr.txt".
  RunOptions options(const Connection& connection) {
    RunOptions run = options();
    if (connection.raw) run.env["VORNAK_SOCKET"] = "raw";
    if (connection.host == Host::DropFile) {
      mkdir(dir.file("node1").c_str(), 0755);
      const bool named_here = connection.name_on_command_line;
      dir.write("node1/DOOR32.SYS", door32_sys_file("2", std::to_string(SocketRun::kDropFileHandle),
                                                    named_here ? "Someone Else" : "Ann"));
      run.env["VORNAK_DROPFILE"] = dir.file("node1");
      if (!named_here) run.arguments.clear();
      run.error_file = dir.file("stderr.txt");
    }
    return run;
  }
  // What the door said on standard error, where it was kept.
  std::string said() const { return dir.read("stderr.txt"); }
  std::string log() { return without_time(dir.read("NEWUSER.DAT")); }
  TempDir dir;
  std::map<std::string, std::string> env;
};

// The client's side of the connection: telnet commands taken out of what the door sends (and
// kept, in words), the rest shown on an emulated terminal.
class Client {
 public:
  Client(SocketRun& run, bool telnet, int rows = 25) : run_(run), telnet_(telnet), screen_(rows) {}

  // Takes in what has arrived since the last call.
  void take() {
    const std::string& all = run_.received();
    for (; seen_ < all.size(); ++seen_) {
      const auto b = static_cast<unsigned char>(all[seen_]);
      if (!telnet_) {
        data_ += static_cast<char>(b);
        continue;
      }
      command_ += static_cast<char>(b);
      if (command_.size() == 1 && b != IAC) {
        data_ += static_cast<char>(b);
        command_.clear();
      } else if (command_.size() == 2 && b == IAC) {
        data_ += static_cast<char>(b);
        command_.clear();
      } else if (command_.size() == 2 && b >= WILL) {
        continue;  // the option follows
      } else if (command_.size() == 3 && static_cast<unsigned char>(command_[1]) >= WILL) {
        static const char* const kVerbs[] = {"WILL", "WONT", "DO", "DONT"};
        commands_.push_back(std::string(kVerbs[static_cast<unsigned char>(command_[1]) - WILL]) +
                            " " + std::to_string(b));
        command_.clear();
      } else if (command_.size() == 2) {
        commands_.push_back("command " + std::to_string(b));
        command_.clear();
      }
    }
    if (!data_.empty()) screen_.feed(data_.substr(fed_));
    fed_ = data_.size();
  }
  // Waits until the screen is the same as `want` (a pseudo-terminal's, say).
  bool wait_for_screen(const std::string& want, std::chrono::milliseconds timeout = 10s) {
    return run_.wait_until(
        [&] {
          take();
          return screen_.dump() == want;
        },
        timeout);
  }
  bool wait_for_row(int row, const std::string& text) {
    return run_.wait_until([&] {
      take();
      return row_text(row) == text;
    });
  }
  std::string row_text(int row) const {
    std::string text;
    for (int c = 1; c <= screen_.columns(); ++c) append_utf8(text, screen_.glyph(row, c));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  Emulator& screen() { return screen_; }
  const std::vector<std::string>& commands() const { return commands_; }
  const std::string& data() const { return data_; }

 private:
  SocketRun& run_;
  bool telnet_;
  Emulator screen_;
  std::size_t seen_ = 0, fed_ = 0;
  std::string command_, data_;
  std::vector<std::string> commands_;
};

bool have_socat() {
  return !find_program("socat").empty();
}

TEST(TelnetSocket, TheCallerSeesWhatAPseudoTerminalShowsAndTheirTypingAtOnce) {
  const std::string left = "\x1b[D";
  struct Step {
    const char* what;
    std::string keys;
  };
  const Step steps[] = {
      {"the pause key", " "},
      {"an answer with a Backspace, before its Enter", "Alx\x7fice"},
      {"the arrows, overwriting", left + left + "Z" + "\x1b[C" + "!"},
      {"the next question", "\r"},
      {"the rest of the answers, to the notice prompt", "Paris\r42\r555\r"},
      {"the notice, to the end", "Hi Sam\r"},
  };
  for (const Connection& connection : kConnections) {
    if (connection.host == Host::Socat && !have_socat()) {
      ADD_FAILURE() << "socat is missing: scripts/deps.sh installs it";
      continue;
    }
    Board on_pty("Y"), on_socket("Y");
    PtyRun pty(on_pty.options());
    SocketRun run(on_socket.options(connection), connection.host);
    Client client(run, !connection.raw);
    if (!connection.raw) run.send(kConnect);

    ASSERT_TRUE(pty.wait_for_row(23, "[Paused]")) << pty.screen_text();
    pty.wait_quiet(200ms);
    ASSERT_TRUE(client.wait_for_screen(pty.dump())) << connection.name << ", the welcome screen:\n"
                                                    << client.screen().dump() << "\nwanted\n"
                                                    << pty.dump();
    for (const Step& step : steps) {
      pty.type(step.keys);
      run.send(step.keys);
      pty.wait_quiet(200ms);
      EXPECT_TRUE(client.wait_for_screen(pty.dump()))
          << connection.name << ", after " << step.what << ":\n"
          << client.screen().dump() << "\nwanted\n"
          << pty.dump();
    }
    EXPECT_EQ(pty.wait_exit(), 0);
    EXPECT_EQ(run.wait_exit(), 0) << connection.name;
    client.take();
    EXPECT_EQ(client.screen().dump(), pty.dump()) << connection.name << ", at the end";
    EXPECT_EQ(on_socket.log(),
              "Username ANN\r\nDate/Time D/T\r\nAliZe!\r\nParis\r\n42\r\n555\r\n" + kFooter)
        << connection.name;
    EXPECT_TRUE(on_socket.dir.exists("mail/ran.txt")) << connection.name;
    EXPECT_EQ(on_socket.said(), "") << connection.name;

    if (connection.raw) {
      EXPECT_TRUE(client.data().starts_with("\x1b["))
          << connection.name << ": " << printable_bytes(client.data());
    } else {
      // The opening first, then the one refusal the client's offer of its terminal type needs.
      EXPECT_TRUE(
          run.received().starts_with(bytes({IAC, WILL, kEcho, IAC, WILL, kSga, IAC, DO, kNaws})))
          << printable_bytes(run.received().substr(0, 40));
      EXPECT_EQ(client.commands(),
                (std::vector<std::string>{"WILL 1", "WILL 3", "DO 31", "DONT 24", "WONT 5"}))
          << connection.name;
    }
  }
}

// socat listening on the loopback address and running the door on the connection it takes, as
// the guide sets a board up; ended with the test.
class SocatListener {
 public:
  SocatListener(const RunOptions& door, const std::string& socat) {
    int probe = listen_on_loopback(port_);
    close(probe);
    RunOptions options = door;
    options.program = socat;
    options.arguments = {"TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
                         "EXEC:" + executable_path() + " ANN"};
    pid_ = fork();
    if (pid_ == 0) exec_program(options);
    for (int n = 0; n < 500 && !listening_on_loopback(port_); ++n) usleep(10000);
  }
  ~SocatListener() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  bool ready() const { return listening_on_loopback(port_); }

 private:
  int port_ = 0;
  int pid_ = -1;
};

// The real telnet client, on a pseudo-terminal read back by libvterm, against the door that
// socat runs on the connection: after the negotiation the client sends each key as it is typed
// and echoes nothing itself, so the caller sees the pseudo-terminal's screen, one echo.
TEST(TelnetSocket, TheTelnetClientGoesIntoCharacterModeAndShowsOneEcho) {
  const std::string telnet = find_program("telnet"), socat = find_program("socat");
  if (telnet.empty() || socat.empty())
    GTEST_SKIP() << "telnet or socat is missing: scripts/deps.sh installs them";
  Board on_pty, on_socket;
  PtyRun pty(on_pty.options());
  SocatListener listener(on_socket.options(), socat);
  ASSERT_TRUE(listener.ready()) << "socat never listened";
  PtyRun client(RunOptions{.directory = on_socket.dir.path(),
                           .arguments = {"127.0.0.1", std::to_string(listener.port())},
                           .program = telnet});
  struct Step {
    const char* what;
    std::string keys;
  };
  const Step steps[] = {
      {"the welcome screen", ""},
      {"one key at the pause, with no Enter", "x"},
      {"an answer typed, before its Enter", "Alx\x7fice"},
      {"the next question", "\r"},
      {"an answer with an arrow and Ins", "Pars\x1b[D\x1b[2~i"},
  };
  for (const Step& step : steps) {
    pty.type(step.keys);
    client.type(step.keys);
    if (step.keys.empty()) {
      ASSERT_TRUE(pty.wait_for_row(23, "[Paused]"));
    }
    pty.wait_quiet(300ms);
    EXPECT_TRUE(client.wait_for([&](PtyRun& c) { return c.dump() == pty.dump(); }))
        << "after " << step.what << ":\n"
        << client.dump() << "\nwanted\n"
        << pty.dump();
  }
  client.type("\r42\r555\r");
  EXPECT_EQ(client.wait_exit(), 0);
  EXPECT_TRUE(client.wait_for_text("Connection closed by foreign host."));
  EXPECT_EQ(on_socket.log(),
            "Username ANN\r\nDate/Time D/T\r\nAlice\r\nParis\r\n42\r\n555\r\n" + kFooter);
}

TEST(TelnetSocket, TheScreenFollowsTheWindowSizeTheClientReports) {
  Board on_socket, on_pty_24, on_pty_25;
  PtyRun pty_24(on_pty_24.options(), 24), pty_25(on_pty_25.options(), 25);
  SocketRun run(on_socket.options(), Host::Test);
  Client client(run, true, 24);
  run.send(bytes({IAC, WILL, kNaws}) + window_size(80, 24));
  for (PtyRun* pty : {&pty_24, &pty_25}) {
    ASSERT_TRUE(pty->wait_for_row(23, "[Paused]"));
    pty->type(" ");
    ASSERT_TRUE(pty->wait_for_row(6, "Your real name?"));
    pty->type("Al");
    pty->wait_quiet(200ms);
  }
  ASSERT_TRUE(client.wait_for_row(23, "[Paused]"));
  run.send(" Al");
  EXPECT_TRUE(client.wait_for_screen(pty_24.dump())) << client.screen().dump() << "\nwanted\n"
                                                     << pty_24.dump();
  // The window grows: the door draws again for the new size at once, without a key.
  client.screen().resize(25, 80);
  run.send(window_size(80, 25));
  EXPECT_TRUE(client.wait_for_screen(pty_25.dump())) << client.screen().dump() << "\nwanted\n"
                                                     << pty_25.dump();
  run.send("ice\r\r\r\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(on_socket.log(), "Username ANN\r\nDate/Time D/T\r\nAlice\r\n\r\n\r\n\r\n" + kFooter);
}

// The opening asks the client for its window size and gives it a moment to answer: a client
// that answers within it gets its own size from the first byte of the screen on, and one that
// never answers gets 80x25 all the same.
TEST(TelnetSocket, TheFirstScreenWaitsAMomentForTheClientsWindowSize) {
  const std::string opening = bytes({IAC, WILL, kEcho, IAC, WILL, kSga, IAC, DO, kNaws});
  for (const int rows : {24, 0}) {
    SCOPED_TRACE(rows ? "the client answers" : "the client never answers");
    Board on_socket, on_pty;
    PtyRun pty(on_pty.options(), rows ? rows : 25);
    SocketRun run(on_socket.options(), Host::Test);
    Client client(run, true, rows ? rows : 25);
    ASSERT_TRUE(run.wait_for(opening)) << printable_bytes(run.received());
    if (rows) {
      // Nothing of the screen before the answer, however long the client takes within the wait.
      run.wait_quiet(200ms);
      EXPECT_EQ(printable_bytes(run.received()), printable_bytes(opening));
      run.send(bytes({IAC, WILL, kNaws}) + window_size(80, rows));
    }
    ASSERT_TRUE(pty.wait_for_row(23, "[Paused]"));
    pty.wait_quiet(200ms);
    EXPECT_TRUE(client.wait_for_screen(pty.dump())) << client.screen().dump() << "\nwanted\n"
                                                    << pty.dump();
    run.send(" Alice\r\r\r\r");
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(on_socket.log(), "Username ANN\r\nDate/Time D/T\r\nAlice\r\n\r\n\r\n\r\n" + kFooter);
  }
}

// A client taller than the screen scrolls the text window in a scrolling region. When its
// window changes size it forgets the region, as xterm does; the door gives the region up at
// the change and sets it again at the next scroll, so the window goes on scrolling in it.
TEST(TelnetSocket, AClientTallerThanTheScreenScrollsRightAfterItsWindowChanges) {
  std::string questions;
  for (int n = 1; n <= 30; ++n) questions += "Question " + std::to_string(n) + "?\r\n";
  Board on_socket, on_pty;
  on_socket.dir.write("QUESTION.DAT", questions);
  on_pty.dir.write("QUESTION.DAT", questions);
  PtyRun pty(on_pty.options(), 40);
  SocketRun run(on_socket.options(), Host::Test);
  Client client(run, true, 30);
  run.send(bytes({IAC, WILL, kNaws}) + window_size(80, 30));
  ASSERT_TRUE(pty.wait_for_row(23, "[Paused]"));
  ASSERT_TRUE(client.wait_for_row(23, "[Paused]"));
  auto answer = [&](int from, int to) {
    std::string keys;
    for (int n = from; n <= to; ++n) keys += "a" + std::to_string(n) + "\r";
    pty.type(keys);
    run.send(keys);
  };
  pty.type(" ");
  run.send(" ");
  answer(1, 12);  // the window has scrolled
  ASSERT_TRUE(pty.wait_for_text(" a12"));
  ASSERT_TRUE(client.wait_for_row(23, "Question 13?")) << client.screen().dump();

  client.screen().resize(40, 80);
  client.screen().feed("\x1b[r");
  run.send(window_size(80, 40));
  answer(13, 20);
  pty.wait_quiet(200ms);
  EXPECT_TRUE(client.wait_for_screen(pty.dump())) << client.screen().dump() << "\nwanted\n"
                                                  << pty.dump();
  answer(21, 30);
  EXPECT_EQ(pty.wait_exit(), 0);
  EXPECT_EQ(run.wait_exit(), 0);
  client.take();
  EXPECT_EQ(client.screen().dump(), pty.dump());
}

TEST(TelnetSocket, CommandsNeverReachTheAnswersAndByte255IsDoubledOnTelnetOnly) {
  for (const Connection& connection : kConnections) {
    if (connection.host == Host::Socat && !have_socat()) continue;
    // Raw CP437, so that the glyph of 255 is that byte.
    Board board("N", "C");
    SocketRun run(board.options(connection), connection.host);
    run.send(connection.raw ? "k" : kConnect + "k");
    ASSERT_TRUE(run.wait_for("Your real name?")) << connection.name;
    std::string typed[4];
    if (connection.raw) {
      // Every byte is a key: IAC IAC is two of 255.
      run.send("Alice\r\n" + bytes({'Z', IAC, IAC}) + "rich\r42\r555\r");
      typed[0] = "Alice";
      typed[1] = "Z\xff\xffrich";
    } else {
      // A window size inside the answer; CR LF; a subnegotiation whose first half comes with
      // this line and the rest with the next.
      run.send("Al" + window_size(80, 25) + "ice\r\n" + bytes({IAC, SB, kNaws, 0}));
      ASSERT_TRUE(run.wait_for("Where from?")) << connection.name;
      // IAC IAC is the key 255; CR NUL; an option whose last byte (3, Ctrl-C on its own)
      // comes with the next line.
      run.send(bytes({80, 0, 25, IAC, SE}) + "Z" + bytes({IAC, IAC}) + "rich" +
               std::string("\r\0", 2) + bytes({IAC, DO}));
      ASSERT_TRUE(run.wait_for("Age?")) << connection.name;
      run.send(bytes({kSga}) + "42\n");  // an LF alone
      run.send("555\r\n");
      typed[0] = "Alice";
      typed[1] = "Z\xffrich";
    }
    EXPECT_EQ(run.wait_exit(), 0) << connection.name;
    EXPECT_EQ(board.log(), "Username ANN\r\nDate/Time D/T\r\n" + typed[0] + "\r\n" + typed[1] +
                               "\r\n42\r\n555\r\n" + kFooter)
        << connection.name;
    const std::string glyph_255 = connection.raw ? "Hello \xff there." : "Hello \xff\xff there.";
    EXPECT_NE(run.received().find(glyph_255), std::string::npos)
        << connection.name << ": " << printable_bytes(run.received());
  }
}

// Telnet comes out of the input before the UTF-8 characters are read: a command inside a
// character leaves it whole, and IAC IAC is a lone byte 255, which no UTF-8 character starts
// with, refused with a beep.
TEST(TelnetSocket, InAUtf8LocaleTelnetComesOutBeforeTheCharactersAreRead) {
  constexpr int NOP = 241;
  Board board;
  SocketRun run(board.options(), Host::Test);
  Client client(run, true);
  run.send(kConnect + " ");
  ASSERT_TRUE(client.wait_for_row(6, "Your real name?"));
  run.send("Z" + bytes({IAC, IAC, 0xc3, IAC, NOP, 0xbc}) + "rich");
  ASSERT_TRUE(client.wait_for_row(7, " Z\xc3\xbcrich")) << client.screen().dump();
  EXPECT_NE(client.data().find('\a'), std::string::npos) << "no beep for the lone 255";
  run.send("\r\r\r\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(board.log(), "Username ANN\r\nDate/Time D/T\r\nZ\x81rich\r\n\r\n\r\n\r\n" + kFooter);
}

TEST(TelnetSocket, InterruptProcessIsTheBreakKey) {
  Board board;
  SocketRun run(board.options(), Host::Test);
  Client client(run, true);
  run.send(kConnect + " ");
  ASSERT_TRUE(client.wait_for_row(6, "Your real name?"));
  run.send("Alice\rPar");
  ASSERT_TRUE(client.wait_for_row(9, " Par"));
  run.send(bytes({IAC, IP}));
  ASSERT_TRUE(run.wait_until([&] {
    client.take();
    return client.data().find("Hit any key to return to system") != std::string::npos;
  })) << client.screen().dump();
  EXPECT_EQ(client.row_text(9), " Par*Break*");
  // The wait for a key throws away what was typed before it, which the test cannot see begin.
  for (int n = 0; n < 50 && !run.closed(); ++n) {
    run.send("q");
    run.wait_until([&] { return run.closed(); }, 200ms);
  }
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(board.log(), "Username ANN\r\nDate/Time D/T\r\nAlice\r\n");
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
  for (const Connection& connection : kConnections) {
    if (connection.host == Host::Socat && !have_socat()) continue;
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + ", " + connection.name;
      Board board(c.mail);
      SocketRun run(board.options(connection), connection.host);
      run.send(connection.raw ? " " : kConnect + " ");
      ASSERT_TRUE(run.wait_for("Your real name?")) << name;
      std::string waiting_at = "Where from?";
      run.send("Alice\r\n");
      if (c.at_note) {
        run.send("Paris\r\n42\r\n555\r\n");
        waiting_at = "Please type a one line message to the SysOp now:";
      }
      ASSERT_TRUE(run.wait_for(waiting_at)) << name;
      run.send("Par");  // half an answer, never finished
      run.wait_quiet(300ms);
      const std::string sent_before = run.received();
      if (c.reset) {
        run.reset();
      } else {
        run.close_sending();
      }
      EXPECT_EQ(run.wait_exit(), 0) << name;
      if (!c.reset) {
        EXPECT_EQ(printable_bytes(run.received()), printable_bytes(sent_before))
            << name << ": more was sent";
      }
      EXPECT_EQ(board.log(),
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
