// What the door's waits do when the world around it misbehaves: a mail tool that leaves a
// process behind, a hangup while the mail tool runs, a SIGTERM at the very end of a run, and
// signals that cannot be set up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/board_config.h"
#include "tests/support/mail_board.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

// A board whose mail tool is the script given (in the board's mail directory).
struct Board {
  explicit Board(const std::string& slmail_script) {
    make_mail_board(dir, "Your real name?", slmail_script);
  }
  RunOptions options() const {
    // Far beyond the second a hangup may take, and far below what the mail tools wait.
    return {.directory = dir.path(), .arguments = {"john"}, .timeout = 20s};
  }
  // The pid a mail tool wrote into the file; 0 if none.
  pid_t pid_in(const std::string& name) const {
    std::istringstream in(dir.read(name));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  TempDir dir;
};

const std::string kTyped = "kAlice\rHello\r";  // the pause, the answer, the note
const std::string kRecord = "Username JOHN\r\nDate/Time D/T\r\nAlice\r\n" + kFooter;

bool alive(pid_t pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

// A process a test left behind is ended with it.
struct Leftover {
  explicit Leftover(pid_t p) : pid(p) {}
  ~Leftover() {
    if (pid > 0) kill(pid, SIGKILL);
  }
  pid_t pid;
};

// The mail tool starts a process in the background that keeps its output open for a minute:
// the door goes on as soon as the tool itself has ended.
void a_process_left_behind_does_not_hold_the_door(bool without_pidfd) {
  Board board(
      "echo 'mail sent'\n"
      "sleep 60 &\n"
      "echo $! > behind.pid\n");
  RunOptions options = board.options();
  options.without_pidfd = without_pidfd;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text("[Paused]"));
  run.type(kTyped);
  EXPECT_EQ(run.wait_exit(10s), 0) << "-1: held until killed";
  Leftover behind(board.pid_in("mail/behind.pid"));
  EXPECT_GT(behind.pid, 0);
  EXPECT_NE(run.screen_text().find("mail sent"), std::string::npos) << run.screen_text();
  EXPECT_NE(run.screen_text().find("Thank you for using Vornak!!"), std::string::npos);
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), kRecord);
}

TEST(ProgramWait, AProcessLeftBehindDoesNotHoldTheDoor) {
  a_process_left_behind_does_not_hold_the_door(false);
}

// Without a pidfd (before Linux 5.3, or in a sandbox that refuses the call) the door looks for
// the tool's end now and then instead, with the same outcome.
TEST(ProgramWait, WithoutPidfdsAProcessLeftBehindDoesNotHoldTheDoor) {
  if (!can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse pidfd_open on this architecture";
  a_process_left_behind_does_not_hold_the_door(true);
}

// The CPU time this process's ended children have used, their own children's included.
std::chrono::microseconds children_cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto of = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

// Looking for the tool's end now and then is a wait of its own between the looks: a door whose
// mail tool takes a second spends a small part of it on the CPU, not all of it.
TEST(ProgramWait, WithoutPidfdsTheDoorSleepsBetweenItsLooksForTheToolsEnd) {
  if (!can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse pidfd_open on this architecture";
  Board board("sleep 1\necho 'mail sent'\n");
  RunOptions options = board.options();
  options.without_pidfd = true;
  const auto before = children_cpu_time();
  const RunResult r = run_redirected(options, kTyped);
  const auto used = children_cpu_time() - before;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("mail sent"), std::string::npos) << r.output;
  EXPECT_LT(used, 300ms) << "the door and its tool used " << used.count() << " us of CPU";
}

// With the caller on a connection or on redirected streams, the mail tool reads nothing of the
// caller's and writes only to the door, which passes its output on: a process it leaves behind
// cannot write to the caller, nor keep the connection open, once the door has ended.
TEST(ProgramWait, TheMailToolNeverGetsTheCallersConnection) {
  const std::string tool =
      "readlink /proc/$$/fd/0 > input.txt\n"
      "echo 'mail sent'\n"
      "( sleep 1; echo LATE; exec sleep 30 ) &\n"
      "echo $! > behind.pid\n";
  for (bool on_socket : {true, false}) {
    SCOPED_TRACE(on_socket ? "on a socket" : "redirected");
    Board board(tool);
    std::string received;
    if (on_socket) {
      SocketRun run(board.options(), SocketRun::Host::Test);
      run.send(kTyped);
      EXPECT_EQ(run.wait_exit(10s), 0) << "-1: held until killed";
      EXPECT_TRUE(run.closed()) << "the connection stayed open";
      received = run.received();
    } else {
      const RunResult r = run_redirected(board.options(), kTyped);
      EXPECT_EQ(r.exit_code, 0) << "-1: held until killed";
      received = r.output;
    }
    Leftover behind(board.pid_in("mail/behind.pid"));
    // The connection ended while what the tool left behind was still there to write.
    EXPECT_TRUE(alive(behind.pid));
    EXPECT_NE(received.find("mail sent"), std::string::npos) << received;
    EXPECT_NE(received.find("Thank you for using Vornak!!"), std::string::npos);
    EXPECT_EQ(received.find("LATE"), std::string::npos);
    EXPECT_EQ(board.dir.read("mail/input.txt"), "/dev/null\n");
    EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), kRecord);
  }
}

// The host hangs up while the mail tool runs (the tool itself sends the signal, so the test
// needs no timing): the door ends with exit code 0 and writes nothing more, and the tool is
// left to finish its work.
TEST(ProgramWait, AHangupWhileTheMailToolRunsEndsTheDoorAndLeavesTheTool) {
  for (const char* signal_name : {"HUP", "TERM"}) {
    for (bool on_terminal : {false, true}) {
      SCOPED_TRACE(std::string("SIG") + signal_name +
                   (on_terminal ? " on a terminal" : ", redirected"));
      // The tool ignores the hangup of the terminal itself, as a mail tool that must deliver
      // would; its output is its own, so that only the door holds the test's pipe.
      Board board(
          "trap '' HUP\n"
          "exec </dev/null >/dev/null 2>&1\n"
          "echo $$ > tool.pid\n"
          "kill -" +
          std::string(signal_name) +
          " $PPID\n"
          "exec sleep 60\n");
      pid_t tool = 0;
      if (on_terminal) {
        PtyRun run(board.options());
        ASSERT_TRUE(run.wait_for_text("[Paused]"));
        run.type(kTyped);
        EXPECT_EQ(run.wait_exit(10s), 0) << "-1: held until killed";
        EXPECT_EQ(run.screen_text().find("Thank you"), std::string::npos);
        tool = board.pid_in("mail/tool.pid");
      } else {
        const RunResult r = run_redirected(board.options(), kTyped);
        EXPECT_EQ(r.exit_code, 0) << "-1: held until killed";
        EXPECT_EQ(r.output.find("Thank you"), std::string::npos);
        tool = board.pid_in("mail/tool.pid");
      }
      Leftover left(tool);
      EXPECT_TRUE(alive(tool)) << "the mail tool was ended";
      EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), kRecord);
    }
  }
}

bool catches_sigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// SIGTERM after SIGTERM from the moment the door has its handlers until it is gone, so that
// some arrive while it gives the signals back at its end: it always ends with its own exit
// code, never by the signal.
TEST(ProgramWait, ASigtermRacingTheEndLeavesTheExitCodeAlone) {
  Board board("");
  board.dir.write(
      "CONFIG.VNK",
      BoardConfig{.recipient = "sam", .mail_directory = "", .door_directory = ""}.text());
  board.dir.write("INPUT.TXT", kTyped);
  const std::string program = executable_path();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(board.dir.file("INPUT.TXT").c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || chdir(board.dir.path().c_str()) != 0) _exit(126);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      execl(program.c_str(), program.c_str(), "john", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool armed = false;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up);
      armed = armed || catches_sigterm(pid);
      if (armed) kill(pid, SIGTERM);
      sched_yield();
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// With no descriptor to be had for the signals' wake-up counter, the door says so on standard
// error and runs on to its own end, the record written and the notice sent.
TEST(ProgramWait, SignalsThatCannotBeSetUpAreToldAndTheRunGoesOn) {
  if (!can_refuse_system_calls()) GTEST_SKIP() << "no seccomp filter for this machine's calls";
  Board board("");
  RunOptions options = board.options();
  options.without_eventfd = true;
  const RunResult r = run_redirected(options, kTyped);
  EXPECT_NE(r.errors.find("vornak: cannot set up the hangup signals: Too many open files\n"),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.output.find("Thank you for using Vornak!!"), std::string::npos) << r.output;
  EXPECT_NE(board.dir.read("NEWUSER.DAT").find("Alice\r\n"), std::string::npos);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace vornak::test
