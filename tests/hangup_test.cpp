// The caller's line drops while the program waits: the terminal's master side closes, or the
// host sends SIGHUP or SIGTERM. Each time the program ends at once with exit code 0, sends
// nothing more, gives the terminal its mode back, and leaves the files as the break key would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

const std::string kOldLog = "Username EARLIER\r\nDate/Time 01-02-1995/10:00:00\r\nx\r\n";
struct Board {
  explicit Board(const std::string& mail = "N") {
    mkdir(dir.file("mail").c_str(), 0755);
    dir.write("CONFIG.VNK", BoardConfig{.mail = mail,
                                        .recipient = "sam",
                                        .mail_directory = dir.file("mail"),
                                        .door_directory = dir.path()}
                                .text());
    dir.write("STRINGS.VNK", "Hello.\r\n");
    dir.write("QUESTION.DAT", "Your real name?\r\nWhere from?\r\n");
    dir.write("NEWUSER.DAT", kOldLog);
    // A mail tool that leaves a trace if it ever runs.
    dir.write("mail/slmail", "#!/bin/sh\necho ran > ran.txt\n");
    chmod(dir.file("mail/slmail").c_str(), 0755);
  }
  RunOptions options(const std::string& argument) {
    return {.directory = dir.path(), .arguments = {argument}, .env = {{"LC_ALL", "C.UTF-8"}}};
  }
  TempDir dir;
};

// The program is waiting for a key with everything drawn: the row under the cursor reads
// `row` and the cursor stands at `column`. The cursor comes last in what the program sends, so
// once it is there nothing of the frame is still on its way.
bool wait_ready(PtyRun& run, const std::string& row, int column, bool cursor_shown = true) {
  return run.wait_for([&](PtyRun& p) {
    auto [r, c] = p.cursor();
    return p.row_text(r) == row && c == column && p.cursor_visible() == cursor_shown;
  });
}

void reach_pause(PtyRun& run) {
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
  ASSERT_TRUE(wait_ready(run, "", 1, false)) << run.screen_text();
}

// Past the pause; the first question answered; "Par" typed at the second.
void reach_answer(PtyRun& run) {
  reach_pause(run);
  run.type(" ");
  ASSERT_TRUE(wait_ready(run, "", 2)) << run.screen_text();
  run.type("Alice\r");
  ASSERT_TRUE(run.wait_for_text("Where from?"));
  run.type("Par");
  ASSERT_TRUE(wait_ready(run, " Par", 5)) << run.screen_text();
}

const std::string kNotePrompt = "Please type a one line message to the SysOp now:";

void reach_note(PtyRun& run) {
  reach_pause(run);
  run.type(" Alice\rParis\r");
  ASSERT_TRUE(run.wait_for_row(5, kNotePrompt)) << run.screen_text();
  run.type("Hel");
  ASSERT_TRUE(wait_ready(run, kNotePrompt + "Hel", 52)) << run.screen_text();
}

// Half an escape sequence typed: the keyboard waits for its rest, with a time limit.
void reach_escape(PtyRun& run) {
  reach_answer(run);
  run.type("\x1b[");
}

// Waits for each prompt in turn and types its keys; then, as wait_ready, for `row` and `column`.
struct Exchange {
  const char* prompt;
  const char* keys;
};
void converse(PtyRun& run, std::initializer_list<Exchange> exchanges, const std::string& row,
              int column) {
  for (const Exchange& e : exchanges) {
    ASSERT_TRUE(run.wait_for_text(e.prompt)) << e.prompt;
    run.type(e.keys);
  }
  ASSERT_TRUE(wait_ready(run, row, column)) << run.screen_text();
}

void reach_question_editor(PtyRun& run) {
  converse(run,
           {{"Contiue?", "y\r"}, {"------Question  1", "First?\r"}, {"------Question  2", "Sec"}},
           " Sec", 5);
}

void reach_string_editor(PtyRun& run) {
  ASSERT_TRUE(run.wait_for_text("[y/N]"));
  run.type("y\r");
  ASSERT_TRUE(run.wait_for_text("VNK STRING EDITOR"));
  run.type("Line one\r");
  run.type("Line t");
  ASSERT_TRUE(wait_ready(run, " Line t", 8)) << run.screen_text();
}

void reach_config_editor(PtyRun& run) {
  converse(run, {{"Press H for help", "\r"}, {"SysOp's Name:", "Ann\r"}, {"BBS Name:", "Nod"}},
           "BBS Name: Nod", 14);
}

// The fatal stop's own wait for a key: the run has already failed (no question file).
void reach_fatal_stop(PtyRun& run) {
  reach_pause(run);
  run.type(" ");
  ASSERT_TRUE(run.wait_for_text("Hit any key to return to system"));
  ASSERT_TRUE(wait_ready(run, "Hit any key to return to system", 32, false));
}

struct Point {
  const char* name;
  const char* mail;
  const char* argument;
  std::function<void(TempDir&)> arrange;
  std::function<void(PtyRun&)> reach;
  int exit_code;
  std::string log;          // NEWUSER.DAT afterwards, date and time masked
  std::string other_file;   // a file the point's step writes, and what it holds afterwards
  std::string other_bytes;  // (nothing when other_file is empty)
};

enum class Cut { CloseMaster, Hangup, Terminate };
const char* cut_name(Cut cut) {
  switch (cut) {
    case Cut::CloseMaster: return "master closed";
    case Cut::Hangup: return "SIGHUP";
    case Cut::Terminate: return "SIGTERM";
  }
  return "?";
}

bool terminal_mode_restored(int master) {
  termios mode{};
  if (tcgetattr(master, &mode) != 0) return false;
  return (mode.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG);
}

TEST(Hangup, AtEveryWaitTheRunEndsAtOnceAndKeepsWhatWasTyped) {
  const std::string old_log = without_time(kOldLog);
  const std::string header = "Username JOHN\r\nDate/Time D/T\r\n";
  const auto nothing = [](TempDir&) {};
  const Point points[] = {
      {"the pause", "N", "john", nothing, reach_pause, 0, old_log, "", ""},
      {"an answer", "N", "john", nothing, reach_answer, 0, old_log + header + "Alice\r\n", "", ""},
      {"an unfinished escape sequence", "N", "john", nothing, reach_escape, 0,
       old_log + header + "Alice\r\n", "", ""},
      {"the note", "Y", "john", nothing, reach_note, 0,
       old_log + header + "Alice\r\nParis\r\n" + kFooter, "mail/VNKNEWU.TXT", ""},
      {"the question editor", "N", "-mq", nothing, reach_question_editor, 0, old_log,
       "QUESTION.DAT", "First?\r\n"},
      {"the string editor", "N", "-ms", nothing, reach_string_editor, 0, old_log, "STRINGS.VNK",
       "Line one\r\n"},
      {"the configuration editor", "N", "-mc", nothing, reach_config_editor, 0, old_log,
       "CONFIG.VNK", "(unchanged)"},
      {"the fatal stop's key wait", "N", "john",
       [](TempDir& d) { std::remove(d.file("QUESTION.DAT").c_str()); }, reach_fatal_stop, 255,
       old_log, "", ""},
  };
  for (const Point& point : points) {
    for (Cut cut : {Cut::CloseMaster, Cut::Hangup, Cut::Terminate}) {
      SCOPED_TRACE(std::string(point.name) + ", " + cut_name(cut));
      Board board(point.mail);
      point.arrange(board.dir);
      const std::string config_before = board.dir.read("CONFIG.VNK");
      PtyRun run(board.options(point.argument));
      point.reach(run);
      if (testing::Test::HasFatalFailure()) return;

      const std::size_t sent = run.raw_output().size();
      switch (cut) {
        case Cut::CloseMaster: run.close_master(); break;
        case Cut::Hangup: kill(run.pid(), SIGHUP); break;
        case Cut::Terminate: kill(run.pid(), SIGTERM); break;
      }
      // A host sends SIGKILL a quarter of a second after SIGTERM; a second is generous.
      EXPECT_TRUE(run.has_exited(kGoneLimit)) << "still running after the hangup";
      EXPECT_EQ(run.wait_exit(), point.exit_code);
      if (cut != Cut::CloseMaster) {
        EXPECT_EQ(run.raw_output().substr(sent), "") << "written after the hangup";
        EXPECT_TRUE(terminal_mode_restored(run.master_fd()));
      }

      EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), point.log);
      if (std::string(point.other_file) == "CONFIG.VNK") {
        EXPECT_EQ(board.dir.read("CONFIG.VNK"), config_before);
      } else if (!point.other_file.empty()) {
        EXPECT_EQ(board.dir.read(point.other_file), point.other_bytes);
        EXPECT_EQ(board.dir.exists(point.other_file), !point.other_bytes.empty());
      }
      EXPECT_FALSE(board.dir.exists("mail/ran.txt")) << "the mail tool ran";
    }
  }
}

// The program on pipes, as a host that talks to the door through pipes or a socket runs it.
class PipedRun {
 public:
  PipedRun(const std::string& directory, const std::string& argument) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) std::abort();
    const std::string program = executable_path();
    std::string name = argument;
    char* argv[] = {const_cast<char*>(program.c_str()), name.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execv(program.c_str(), argv);
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~PipedRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close_output();
    if (in_ >= 0) close(in_);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `text` has come; false if the output ends first.
  bool read_until(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }
  // Everything up to the end of the output.
  std::string read_rest() {
    const std::size_t from = output_.size();
    while (read_some()) {
    }
    return output_.substr(from);
  }
  void close_output() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  int output_fd() const { return out_; }
  int pid() const { return pid_; }
  // The exit code once the program has ended within the time; -1 if killed, -2 if it has not.
  int exit_within(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) return -2;
      usleep(1000);
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool read_some() {
    char buffer[65536];
    ssize_t n;
    do {
      n = read(out_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  std::string output_;
};

const std::string kRecordSoFar = "Username JOHN\r\nDate/Time D/T\r\nAlice\r\n";

// The end of redirected input alone is no hangup (that is error 62, tested with the door runs).
TEST(Hangup, ASignalEndsARunOnRedirectedStreams) {
  for (int signal_number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal_number == SIGHUP ? "SIGHUP" : "SIGTERM");
    Board board;
    PipedRun run(board.dir.path(), "john");
    run.type("kAlice\r");
    // Redirected output is written out before the program waits for input.
    ASSERT_TRUE(run.read_until("Where from?\r\n "));
    kill(run.pid(), signal_number);
    EXPECT_EQ(run.exit_within(kGoneLimit), 0);
    EXPECT_EQ(run.read_rest(), "");
    EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), without_time(kOldLog) + kRecordSoFar);
  }
}

// A caller whose line stalls: the host reads nothing more, and the program's output fills the
// pipe while it shows a long question. A hangup signal must still end it and close the record.
TEST(Hangup, ASignalEndsARunWhoseOutputIsStuck) {
  Board board;
  board.dir.write("QUESTION.DAT", "Your real name?\r\n\"" + std::string(1 << 20, '#') + "\"\r\n");
  PipedRun run(board.dir.path(), "john");
  run.type("kAlice\r");
  ASSERT_TRUE(run.read_until("Your real name?\r\n Alice\r\n"));
  // The program is stuck once the pipe holds all it can.
  const int capacity = fcntl(run.output_fd(), F_GETPIPE_SZ);
  int waiting = 0;
  for (int spins = 0; waiting < capacity && spins < 1'000'000; ++spins) {
    ASSERT_EQ(ioctl(run.output_fd(), FIONREAD, &waiting), 0);
    if (waiting < capacity) sched_yield();
  }
  ASSERT_EQ(waiting, capacity);
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.exit_within(kGoneLimit), 0) << "-2: still running";
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), without_time(kOldLog) + kRecordSoFar);
}

// The host stops reading and closes its end of the output, but keeps the input open: the
// first write that fails is the caller gone, even while the program waits for a key.
TEST(Hangup, OutputThatGoesAwayEndsTheRunAtTheNextWait) {
  Board board;
  board.dir.write("QUESTION.DAT", "Your real name?\r\nWhere from?\r\nBorn when?\r\n");
  PipedRun run(board.dir.path(), "john");
  run.type("kAlice\r");
  ASSERT_TRUE(run.read_until("Where from?\r\n "));
  run.close_output();
  run.type("Paris\r");  // shown on the next question's screen, which no one reads
  EXPECT_EQ(run.exit_within(kGoneLimit), 0) << "-2: still running";
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            without_time(kOldLog) + kRecordSoFar + "Paris\r\n");
}

}  // namespace
}  // namespace vornak::test
