// The idle limit at each of the door's waits for a key, on a scripted clock: the warning at its
// moment, a key that cancels it, and the end at the limit with the answers kept; on a terminal
// the warning over row 25 and the screen as it was once it goes; and with the real clock on a
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/wiring.h"
#include "platform/byte_io.h"
#include "platform/terminal_display.h"
#include "platform/waiter.h"
#include "services/idle_limit.h"
#include "testing/board_config.h"
#include "testing/doubles.h"
#include "testing/fixed_clock.h"
#include "testing/in_directory.h"
#include "testing/recording_processes.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "tests/support/emulator.h"
#include "tests/support/events.h"
#include "tests/support/machine.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/service_parts.h"
#include "tests/support/socket_run.h"

namespace vornak::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const BoardConfig kBoard{
    .recipient = "Sam", .mail_directory = "/mail", .door_directory = "/door", .colour = "7"};
const std::string kConfig = kBoard.text();
const std::string kMailConfig = [] {
  BoardConfig mail = kBoard;
  mail.mail = "Y";
  return mail.text();
}();

// What the door wrote, each piece with the scripted time it was written at.
class TimedSink : public ByteSink {
 public:
  explicit TimedSink(ScriptedWaiter& waiter) : waiter_(waiter) {}
  bool write(std::string_view bytes) override {
    pieces_.push_back({waiter_.now() - waiter_.start(), std::string(bytes)});
    text += bytes;
    return true;
  }
  // When the piece that holds the first byte of the n-th `wanted` was written; nullopt if never.
  std::optional<milliseconds> when(const std::string& wanted, int n = 1) const {
    std::size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) {
      at = text.find(wanted, at == std::string::npos ? 0 : at + 1);
      if (at == std::string::npos) return std::nullopt;
    }
    std::size_t offset = 0;
    for (const auto& [time, bytes] : pieces_) {
      if (at < offset + bytes.size()) return std::chrono::duration_cast<milliseconds>(time);
      offset += bytes.size();
    }
    return std::nullopt;
  }
  std::string text;

 private:
  ScriptedWaiter& waiter_;
  std::vector<std::pair<Waiter::Duration, std::string>> pieces_;
};

// The whole door in this process, its input a pipe that the script types into, its clock the
// scripted waiter's. On a terminal the output is a TerminalDisplay's, else redirected bytes.
class IdleDoor {
 public:
  IdleDoor(IdleLimit idle, std::vector<std::string> arguments, bool terminal = false)
      : terminal_(terminal) {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    in_.emplace(fds_[0], terminal, waiter, doubles_.signals);
    if (terminal) display_.emplace(out, TerminalOptions{});
    ServiceParts parts = service_parts(
        doubles_, terminal ? ConsoleOutput(*display_) : ConsoleOutput(out), *in_, fs_);
    parts.caller_at_keyboard = terminal;
    parts.idle = idle;
    services_.emplace(parts, std::move(arguments));
  }
  ~IdleDoor() {
    close(fds_[0]);
    close(fds_[1]);
  }

  // The bytes arrive at `at` from the start.
  void type_at(milliseconds at, std::string bytes) {
    const int fd = fds_[1];
    waiter.at(at, [fd, bytes] {
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
  }
  // Runs the door to its end; the exit code.
  int run() {
    Door door(services_->rt);
    return door.run();
  }
  milliseconds elapsed() {
    return std::chrono::duration_cast<milliseconds>(waiter.now() - waiter.start());
  }
  const Frame& frame() const { return services_->console.frame(); }

 private:
  Doubles doubles_;

 public:
  TempDir dir;
  ScriptedWaiter& waiter = doubles_.waiter;
  TimedSink out{waiter};
  RecordingProcesses& processes = doubles_.processes;

 private:
  bool terminal_;
  int fds_[2] = {-1, -1};
  PosixFileSystem real_fs_;
  InDirectory fs_{real_fs_, dir.path()};
  std::optional<FdSource> in_;
  std::optional<TerminalDisplay> display_;
  std::optional<Services> services_;
};

const std::string kWarning30 =
    "Are you still there? Press a key within 30 seconds, or the door ends.";
const std::string kEnd60 = "No key for 60 seconds: the door ends here.";

TEST(IdleLimit, EachWaitForAKeyIsWarnedThenEnded) {
  struct Row {
    const char* wait;
    std::vector<std::string> arguments;
    std::string config;
    std::vector<std::pair<int, std::string>> typed;  // seconds from the start, bytes
    int warned_at, ended_at;                         // seconds
    std::string record;                              // NEWUSER.DAT ("": none)
  } rows[] = {
      {"the pause", {"jo"}, kConfig, {}, 30, 60, ""},
      {"an answer",
       {"jo"},
       kConfig,
       {{1, " "}, {2, "Smith\r"}},
       32,
       62,
       "Username JO\r\nDate/Time 06-14-1995/21:03:44\r\nSmith\r\n"},
      {"the note",
       {"jo"},
       kMailConfig,
       {{1, " "}, {2, "Smith\r"}, {3, "Blue\r"}},
       33,
       63,
       "Username JO\r\nDate/Time 06-14-1995/21:03:44\r\nSmith\r\nBlue\r\n"
       "        <> End Of User Info <>\r\n----------------------------------------\r\n"},
      {"an editor prompt", {"-MC"}, kConfig, {}, 30, 60, ""},
      // Every key starts the time again, those of a line not yet ended included.
      {"keys of an answer",
       {"jo"},
       kConfig,
       {{1, " "}, {20, "S"}, {45, "m"}},
       75,
       105,
       "Username JO\r\nDate/Time 06-14-1995/21:03:44\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wait);
    IdleDoor door(IdleLimit(seconds(60), seconds(30)), row.arguments);
    door.dir.write("CONFIG.VNK", row.config);
    door.dir.write("QUESTION.DAT", "Name?\r\nColour?\r\n");
    door.dir.write("STRINGS.VNK", "Welcome\r\n");
    for (const auto& [at, bytes] : row.typed) door.type_at(seconds(at), bytes);

    EXPECT_EQ(door.run(), 0);
    EXPECT_EQ(door.out.when(kWarning30), seconds(row.warned_at));
    EXPECT_EQ(door.out.when(kEnd60), seconds(row.ended_at));
    EXPECT_EQ(door.elapsed(), seconds(row.ended_at));
    // The warning came once, with a beep, on a line of its own; the end is the last line.
    EXPECT_EQ(door.out.when(kWarning30, 2), std::nullopt);
    const std::size_t warning = door.out.text.find(kWarning30);
    ASSERT_NE(warning, std::string::npos);
    const std::string beep_and_line_end = door.out.text.substr(warning - 3, 3);
    EXPECT_TRUE(beep_and_line_end == "\a\r\n" || beep_and_line_end == "\r\n\a")
        << testing::PrintToString(beep_and_line_end);
    EXPECT_TRUE(door.out.text.ends_with(kWarning30 + "\r\n" + kEnd60 + "\r\n"));
    EXPECT_EQ(door.dir.read("NEWUSER.DAT"), row.record);
    EXPECT_EQ(door.dir.read("CONFIG.VNK"), row.config);
    EXPECT_TRUE(door.processes.started.empty());  // no mail tool for a caller who has gone
  }
}

TEST(IdleLimit, AKeyAfterTheWarningCancelsItAndTheTimeStartsAgain) {
  IdleDoor door(IdleLimit(seconds(60), seconds(30)), {"jo"});
  door.dir.write("CONFIG.VNK", kConfig);
  door.dir.write("QUESTION.DAT", "Name?\r\n");
  door.dir.write("STRINGS.VNK", "");
  door.type_at(seconds(45), " ");       // after the pause's warning at 30
  door.type_at(seconds(100), "Smith");  // after the answer's warning at 75
  door.type_at(seconds(110), "\r");     // the line, and the end of the questions
  EXPECT_EQ(door.run(), 0);
  EXPECT_EQ(door.out.when(kWarning30, 1), seconds(30));
  EXPECT_EQ(door.out.when(kWarning30, 2), seconds(75));
  EXPECT_EQ(door.out.when(kEnd60), std::nullopt);
  EXPECT_EQ(door.out.when("Thank you for using Vornak!!"), seconds(110));
  EXPECT_EQ(door.dir.read("NEWUSER.DAT"),
            "Username JO\r\nDate/Time 06-14-1995/21:03:44\r\nSmith\r\n"
            "        <> End Of User Info <>\r\n----------------------------------------\r\n");
}

// Input that arrives in bursts, as a connection delivers it: the keys of a burst are read
// ahead and taken as a run, and the idle time starts at the wait after it. A burst that ends
// inside an answer is warned about 30 seconds later, once; the next burst cancels the warning.
TEST(IdleLimit, InputInBurstsIsTimedFromTheWaitAfterEachBurst) {
  IdleDoor door(IdleLimit(seconds(60), seconds(30)), {"jo"});
  door.dir.write("CONFIG.VNK", kConfig);
  door.dir.write("QUESTION.DAT", "Name?\r\nTown?\r\nAge?\r\n");
  door.dir.write("STRINGS.VNK", "");
  door.type_at(seconds(10), " Ann\rBo");    // the pause, an answer, half of the next
  door.type_at(seconds(50), "ston\r42\r");  // after the warning at 40
  EXPECT_EQ(door.run(), 0);
  EXPECT_EQ(door.out.when(kWarning30, 1), seconds(40));
  EXPECT_EQ(door.out.when(kWarning30, 2), std::nullopt);
  EXPECT_EQ(door.out.when(kEnd60), std::nullopt);
  EXPECT_EQ(door.out.when("Thank you for using Vornak!!"), seconds(50));
  EXPECT_EQ(door.dir.read("NEWUSER.DAT"),
            "Username JO\r\nDate/Time 06-14-1995/21:03:44\r\nAnn\r\nBoston\r\n42\r\n"
            "        <> End Of User Info <>\r\n----------------------------------------\r\n");
  // With the beep, a line of its own after the prompt; the answer follows whole.
  EXPECT_NE(door.out.text.find("Town?\r\n \a\r\n" + kWarning30 + "\r\nBoston\r\n"),
            std::string::npos)
      << door.out.text;
}

TEST(IdleLimit, WithoutAWarningTheEndComesAlone) {
  IdleDoor door(IdleLimit(seconds(10), seconds(0)), {"jo"});
  door.dir.write("CONFIG.VNK", kConfig);
  door.dir.write("QUESTION.DAT", "Name?\r\n");
  door.dir.write("STRINGS.VNK", "");
  EXPECT_EQ(door.run(), 0);
  EXPECT_EQ(door.elapsed(), seconds(10));
  EXPECT_EQ(door.out.text.find("still there"), std::string::npos);
  EXPECT_TRUE(door.out.text.ends_with("[Paused]\r\nNo key for 10 seconds: the door ends here.\r\n"))
      << door.out.text;
}

TEST(IdleLimit, TheWordsRoundTheSecondsUp) {
  EXPECT_EQ(IdleLimit(milliseconds(5000), milliseconds(2500)).warning_text(),
            "Are you still there? Press a key within 3 seconds, or the door ends.");
  EXPECT_EQ(IdleLimit(milliseconds(1000), milliseconds(500)).warning_text(),
            "Are you still there? Press a key within 1 second, or the door ends.");
  EXPECT_EQ(IdleLimit(seconds(1), milliseconds(500)).end_text(),
            "No key for 1 second: the door ends here.");
  // A millisecond past a whole second is the next second.
  EXPECT_EQ(IdleLimit(milliseconds(4001), milliseconds(1001)).warning_text(),
            "Are you still there? Press a key within 2 seconds, or the door ends.");
  EXPECT_EQ(IdleLimit(milliseconds(4001), milliseconds(1001)).end_text(),
            "No key for 5 seconds: the door ends here.");
  EXPECT_EQ(IdleLimit().next(), std::nullopt);
}

// On a terminal the warning covers row 25 and the screen model stays as it was; after the key
// the terminal shows the model again, row 25 blank.
TEST(IdleLimit, OnATerminalTheWarningIsOnRow25AndGoesWithoutATrace) {
  IdleDoor door(IdleLimit(seconds(60), seconds(30)), {"jo"}, true);
  door.dir.write("CONFIG.VNK", kConfig);
  door.dir.write("QUESTION.DAT", "Name?\r\n");
  door.dir.write("STRINGS.VNK", "Welcome\r\n");
  door.type_at(seconds(1), " ");  // the pause; the answer's wait begins
  auto terminal = [&] {
    auto emu = std::make_unique<Emulator>();
    emu->feed(door.out.text);
    return emu;
  };
  auto row25 = [](const Emulator& emu) {
    std::u32string text;
    for (int c = 1; c <= 80; ++c) text += emu.glyph(25, c);
    return text;
  };
  std::optional<Frame> before;
  door.waiter.at(seconds(30), [&] { before = door.frame(); });
  door.waiter.at(seconds(32), [&] {
    const auto emu = terminal();
    std::u32string expected(kWarning30.begin(), kWarning30.end());
    expected.resize(80, U' ');
    EXPECT_EQ(row25(*emu), expected);
    EXPECT_EQ(emu->cell(25, 1).bg.indexed.idx, 7);  // black on grey
    ASSERT_TRUE(before);
    EXPECT_TRUE(door.frame().cells == before->cells && door.frame().touched == before->touched);
    EXPECT_TRUE(shows_frame(*emu, door.frame()));
  });
  door.type_at(seconds(40), "\x1b[D");  // Left at the start of the answer: nothing changes
  door.waiter.at(seconds(41), [&] {
    const auto emu = terminal();
    EXPECT_EQ(row25(*emu), std::u32string(80, U' '));
    EXPECT_TRUE(door.frame().cells == before->cells);
    EXPECT_TRUE(shows_frame(*emu, door.frame()));
  });
  EXPECT_EQ(door.run(), 0);
  EXPECT_EQ(door.elapsed(), seconds(100));
  // The last words stay on row 25 for the caller to read.
  EXPECT_EQ(row25(*terminal()).substr(0, kEnd60.size()),
            std::u32string(kEnd60.begin(), kEnd60.end()));
}

// The real clock, the whole program on a pseudo-terminal: what happens, never how long it took.
TEST(IdleLimitRun, OnATerminalTheCallerIsWarnedCanGoOnAndIsEndedWithTheAnswersKept) {
  TempDir dir;
  dir.write("CONFIG.VNK", kConfig);
  dir.write("QUESTION.DAT", "Name?\r\nColour?\r\n");
  dir.write("STRINGS.VNK", "Welcome\r\n");
  PtyRun run({.directory = dir.path(),
              .arguments = {"jo"},
              .env = {{"LC_ALL", "C.UTF-8"}, {"VORNAK_IDLE", "6"}, {"VORNAK_IDLE_WARN", "3"}}});
  ASSERT_TRUE(run.wait_for_text("[Paused]"));
  run.type(" ");
  // The whole screen of the question is there once the cursor waits after the prompt, on the
  // row below the question.
  ASSERT_TRUE(run.wait_for([](PtyRun& p) {
    const auto [row, column] = p.cursor();
    return row > 1 && p.row_text(row - 1) == "Name?" && column == 2;
  })) << run.screen_text();
  auto window = [&] {
    std::string rows;
    for (int row = 1; row <= 24; ++row) rows += run.row_text(row) + "\n";
    return rows;
  };
  const std::string before = window();
  const std::string warning =
      "Are you still there? Press a key within 3 seconds, or the door ends.";
  ASSERT_TRUE(run.wait_for_row(25, warning));
  EXPECT_EQ(window(), before);
  EXPECT_EQ(run.colours(25, 1).background, 7);
  EXPECT_EQ(run.colours(25, 80).background, 7) << "the bar ends short of the last column";

  run.type("\x1b[D");  // Left at the start of the answer: the screen stays as it is
  ASSERT_TRUE(run.wait_for_row(25, ""));
  EXPECT_EQ(window(), before);
  run.type("Smith\r");
  ASSERT_TRUE(run.wait_for_text("Colour?"));

  EXPECT_EQ(run.wait_exit(std::chrono::milliseconds(20000)), 0);
  EXPECT_EQ(run.row_text(25), "No key for 6 seconds: the door ends here.");
  EXPECT_TRUE(run.raw_output().ends_with(terminal_end_sequence()));
  EXPECT_EQ(without_time(dir.read("NEWUSER.DAT")), "Username JO\r\nDate/Time D/T\r\nSmith\r\n");
}

// A host whose pipe stops taking bytes while a long question goes out, never read again. The
// idle limit counts while the output waits as it counts while a key is awaited: the run ends
// at the limit, the answers kept.
TEST(IdleLimitRun, ACallerWhoStopsReadingIsEndedAtTheLimitWithTheAnswersKept) {
  constexpr auto kLimit = std::chrono::seconds(2);
  const std::string long_question(16 << 20, '#');
  TempDir dir;
  dir.write("CONFIG.VNK", kConfig);
  dir.write("QUESTION.DAT", "Name?\r\n\"" + long_question + "\"\r\n");
  dir.write("STRINGS.VNK", "Welcome\r\n");
  int to_door[2] = {-1, -1}, from_door[2] = {-1, -1};
  ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_door[0], STDIN_FILENO);
    dup2(from_door[1], STDOUT_FILENO);
    exec_program({.directory = dir.path(),
                  .arguments = {"jo"},
                  .env = {{"VORNAK_IDLE", std::to_string(kLimit.count())}}});
  }
  close(to_door[0]);
  close(from_door[1]);
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_EQ(write(to_door[1], "kSmith\r", 7), 7);
  // Nothing is read from here on.
  const int exit_code = reap(pid, answered + kLimit + std::chrono::seconds(10));
  const auto took = std::chrono::steady_clock::now() - answered;
  EXPECT_EQ(exit_code, 0) << "-1: held until killed";
  EXPECT_GE(took, kLimit);
  std::cout << "[ figure ] on pipes, ended "
            << std::chrono::duration_cast<milliseconds>(took).count()
            << " ms after the answer, at an idle limit of " << kLimit.count() << " s\n";
  EXPECT_EQ(without_time(dir.read("NEWUSER.DAT")), "Username JO\r\nDate/Time D/T\r\nSmith\r\n");
  // What reached the pipe: never all of the question, and never the words of an idle limit met
  // at a wait for a key, which would mean the output had not stalled at all.
  close(to_door[1]);
  std::string received;
  char buffer[65536];
  for (ssize_t n; (n = read(from_door[0], buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  close(from_door[0]);
  EXPECT_LT(received.size(), long_question.size());
  EXPECT_EQ(received.find("No key for"), std::string::npos) << "the output never stalled";
}

// A drawn screen is sent as frames before each wait, never as the text comes: what keeps coming
// there is a mail tool's output, drawn as it arrives. The caller, on a terminal or a telnet
// socket, stops reading while the tool prints for ever: the run ends at the idle limit, the
// whole record kept, though the tool has not ended (had the output not stalled, the door would
// be waiting for the tool still).
TEST(IdleLimitRun, OnADrawnScreenACallerWhoStopsReadingIsEndedAtTheLimit) {
  constexpr auto kLimit = std::chrono::seconds(2);
  for (bool on_socket : {false, true}) {
    SCOPED_TRACE(on_socket ? "telnet socket" : "terminal");
    TempDir dir;
    mkdir(dir.file("mail").c_str(), 0755);
    BoardConfig board = kBoard;
    board.mail = "Y";
    board.mail_directory = dir.file("mail");
    board.door_directory = dir.path();
    dir.write("CONFIG.VNK", board.text());
    dir.write("QUESTION.DAT", "Name?\r\n");
    dir.write("STRINGS.VNK", "Welcome\r\n");
    dir.write("mail/slmail",
              "#!/bin/sh\n"
              "trap '' HUP\n"
              "echo $$ > tool.new && mv tool.new tool.pid\n"
              "exec yes 'mail is on its way'\n");
    chmod(dir.file("mail/slmail").c_str(), 0755);
    DirectoryEvents tool_started(dir.file("mail"), IN_MOVED_TO);
    const RunOptions options = {.directory = dir.path(),
                                .arguments = {"jo"},
                                .env = {{"VORNAK_IDLE", std::to_string(kLimit.count())}}};
    const std::string keys = "kSmith\rHello\r";
    std::optional<SocketRun> socket;
    std::optional<PtyRun> terminal;
    pid_t pid = -1;
    if (on_socket) {
      // Small buffers, so that a slower build fills them as soon.
      socket.emplace(options, SocketRun::Host::Test, 4096);
      ASSERT_TRUE(socket->wait_for("[Paused]"));
      socket->send(keys);
      pid = socket->pid();
    } else {
      terminal.emplace(options);
      ASSERT_TRUE(terminal->wait_for_text("[Paused]"));
      terminal->type(keys);
      pid = terminal->pid();
    }
    // Nothing is read from here on.
    ASSERT_TRUE(tool_started.wait_for("tool.pid", std::chrono::seconds(10)));
    const auto started = std::chrono::steady_clock::now();
    const std::optional<std::chrono::microseconds> took =
        time_to_end(pid, started, kLimit + std::chrono::seconds(10));
    EXPECT_TRUE(took.has_value()) << "held past the limit";
    if (took) {
      EXPECT_GE(*took, kLimit);
      std::cout << "[ figure ] " << (on_socket ? "on a telnet socket" : "on a terminal")
                << ", ended " << std::chrono::duration_cast<milliseconds>(*took).count()
                << " ms after the mail tool began, at an idle limit of " << kLimit.count()
                << " s\n";
    }
    EXPECT_EQ(socket ? socket->wait_exit() : terminal->wait_exit(), 0);
    EXPECT_EQ(without_time(dir.read("NEWUSER.DAT")),
              "Username JO\r\nDate/Time D/T\r\nSmith\r\n"
              "        <> End Of User Info <>\r\n"
              "----------------------------------------\r\n");
    std::istringstream pid_text(dir.read("mail/tool.pid"));
    pid_t tool = 0;
    pid_text >> tool;
    if (tool > 0) kill(tool, SIGKILL);
  }
}

}  // namespace
}  // namespace vornak::test
