// What the door's waits do when the world around it misbehaves: a mail tool that leaves a
// process behind, a hangup while the mail tool runs, a SIGTERM at the very end of a run, and
// signals that cannot be set up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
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

// A host that ignores SIGCHLD leaves the door's children to the system, which reaps them as
// they end: the door, looking for its mail tool's end without a pidfd, finds it gone and goes on.
TEST(ProgramWait, AMailToolTheSystemReapedHasEnded) {
  if (!can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse pidfd_open on this architecture";
  for (const bool without_pidfd : {false, true}) {
    SCOPED_TRACE(without_pidfd ? "without pidfds" : "with pidfds");
    Board board("echo 'mail sent'\n");
    RunOptions options = board.options();
    options.without_pidfd = without_pidfd;
    options.children_reaped_by_the_system = true;
    options.timeout = 10s;
    const RunResult r = run_redirected(options, kTyped);
    EXPECT_EQ(r.exit_code, 0) << "-1: it waited for ever";
    EXPECT_NE(r.output.find("mail sent\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Thank you for using Vornak!!"), std::string::npos) << r.output;
  }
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

// What a host leaves open in a door it starts (WWIV leaves its listening socket, the caller's
// connection and a node file): the test holds the other end of the connection and its own copy
// of each, and lets go of them once the door has ended.
class HostLeftovers {
 public:
  explicit HostLeftovers(const TempDir& dir) {
    listener_ = listen_on_loopback(port_);
    int caller_port = 0;
    const int caller_listener = listen_on_loopback(caller_port);
    caller_ = connect_to_loopback(caller_port);
    connection_ = accept_within(caller_listener, 10s);
    close(caller_listener);
    file_ = open(dir.file("nodeinuse.1").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  ~HostLeftovers() {
    let_go();
    close(caller_);
  }
  // Where the door finds them: far above anything it opens itself.
  std::map<int, int> inherited() const { return {{30, listener_}, {31, connection_}, {32, file_}}; }
  void let_go() {
    for (int* fd : {&listener_, &connection_, &file_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  bool listening() const { return listening_on_loopback(port_); }
  // Whether the caller's side sees the connection end within the time.
  bool caller_sees_the_end(std::chrono::milliseconds timeout) const {
    pollfd p{caller_, POLLIN, 0};
    char byte;
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1 && recv(caller_, &byte, 1, 0) == 0;
  }

 private:
  int port_ = 0;
  int listener_ = -1, connection_ = -1, file_ = -1, caller_ = -1;
};

// The descriptors in a listing of `ls -l /proc/self/fd` that are neither the standard ones
// nor ls's own look at the directory, one a line; empty when there are none.
std::string others_in(const std::string& listing) {
  std::istringstream lines(listing);
  std::string others;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t blank = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(blank + 1, arrow - blank - 1));
    const std::string target = line.substr(arrow + 4);
    if (fd > 2 && !(target.starts_with("/proc/") && target.ends_with("/fd"))) others += line + "\n";
  }
  return others;
}

// A mail tool that lists what it holds and leaves a process behind that would keep all of it.
const std::string kListingTool =
    "ls -l /proc/self/fd > held.txt\n"
    "echo 'mail sent'\n"
    "sleep 30 &\n"
    "echo $! > behind.pid\n";

// The mail tool holds nothing of the host's, and once the door has ended and the host has let
// go of its copies, the caller's line closes and the listener is gone.
void nothing_the_host_left_open_reaches_the_mail_tool(bool without_close_range) {
  Board board(kListingTool);
  HostLeftovers host(board.dir);
  RunOptions options = board.options();
  options.inherited = host.inherited();
  options.without_close_range = without_close_range;
  // As the hosts that leak run a door: the process left behind gets no SIGHUP at the door's end.
  options.controlling_terminal = false;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text("[Paused]"));
  run.type(kTyped);
  EXPECT_EQ(run.wait_exit(10s), 0) << "-1: held until killed";
  Leftover behind(board.pid_in("mail/behind.pid"));
  EXPECT_TRUE(alive(behind.pid));
  const std::string held = board.dir.read("mail/held.txt");
  EXPECT_NE(held.find(" 0 -> "), std::string::npos) << held;
  EXPECT_EQ(others_in(held), "") << held;
  host.let_go();
  EXPECT_TRUE(host.caller_sees_the_end(kGoneLimit)) << "the caller's line stayed open";
  EXPECT_FALSE(host.listening()) << "the host's listener is held";
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), kRecord);
}

TEST(ProgramWait, NothingTheHostLeftOpenReachesTheMailTool) {
  nothing_the_host_left_open_reaches_the_mail_tool(false);
}

// Before Linux 5.9 there is no close_range(2): the descriptors are found in /proc instead.
TEST(ProgramWait, WithoutCloseRangeNothingTheHostLeftOpenReachesTheMailTool) {
  if (!can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse close_range on this architecture";
  nothing_the_host_left_open_reaches_the_mail_tool(true);
}

// The caller's connection on the descriptor a DOOR32.SYS names, with the host's leftovers
// besides: the connection closes as the door ends, although the mail tool left a process
// behind, and the tool held none of it.
TEST(ProgramWait, TheConnectionFromTheDropFileNeverReachesTheMailTool) {
  Board board(kListingTool);
  board.dir.write("DOOR32.SYS",
                  door32_sys_file("2", std::to_string(SocketRun::kDropFileHandle), "John"));
  HostLeftovers host(board.dir);
  RunOptions options = board.options();
  options.env["VORNAK_DROPFILE"] = board.dir.file("DOOR32.SYS");
  options.inherited = host.inherited();
  SocketRun run(options, SocketRun::Host::DropFile);
  run.send(kTyped);
  EXPECT_EQ(run.wait_exit(10s), 0) << "-1: held until killed";
  EXPECT_TRUE(run.closed()) << "the connection stayed open";
  Leftover behind(board.pid_in("mail/behind.pid"));
  EXPECT_TRUE(alive(behind.pid));
  EXPECT_NE(run.received().find("mail sent"), std::string::npos) << run.received();
  const std::string held = board.dir.read("mail/held.txt");
  EXPECT_NE(held.find(" 0 -> /dev/null"), std::string::npos) << held;
  EXPECT_EQ(others_in(held), "") << held;
  host.let_go();
  EXPECT_TRUE(host.caller_sees_the_end(kGoneLimit)) << "the other connection stayed open";
  EXPECT_FALSE(host.listening()) << "the host's listener is held";
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), kRecord);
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
