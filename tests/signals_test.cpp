// The signals, the one place that waits, the byte streams on real descriptors, and the
// programs the door runs: their signal handling and the wait for their end.
#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_io.h"
#include "platform/process.h"
#include "platform/terminal_reads.h"
#include "platform/waiter.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using Kind = ByteSource::Result::Kind;
using std::chrono::milliseconds;
using Outcome = Waiter::Outcome;

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  void put(const std::string& bytes) {
    ASSERT_EQ(write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int read_end = -1, write_end = -1;
};

bool blocked_now(int signal_number) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

void (*disposition(int signal_number))(int) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

TEST(PosixSignals, BreakIsTakenOnceAndHangupStays) {
  PosixSignals signals;
  EXPECT_EQ(signals.take(), Signal::None);

  raise(SIGINT);
  EXPECT_EQ(signals.take(), Signal::Break);
  EXPECT_EQ(signals.take(), Signal::None);

  raise(SIGTERM);
  EXPECT_EQ(signals.take(), Signal::Hangup);
  EXPECT_EQ(signals.take(), Signal::Hangup);
}

TEST(PosixSignals, HangupWinsOverBreak) {
  for (int hangup : {SIGHUP, SIGTERM}) {
    PosixSignals signals;
    raise(SIGINT);
    raise(hangup);
    EXPECT_EQ(signals.take(), Signal::Hangup) << "signal " << hangup;
  }
}

TEST(PosixSignals, ForgetBreakDropsAPendingBreakButNotAHangup) {
  PosixSignals signals;
  raise(SIGINT);
  signals.forget_break();
  EXPECT_EQ(signals.take(), Signal::None);

  signals.hang_up();
  raise(SIGINT);
  signals.forget_break();
  EXPECT_EQ(signals.take(), Signal::Hangup);
}

TEST(PosixSignals, GivesBackMaskAndDispositionsAndDropsWhatIsPending) {
  ASSERT_FALSE(blocked_now(SIGINT));
  const auto pipe_before = disposition(SIGPIPE);
  {
    PosixSignals signals;
    EXPECT_EQ(signals.setup_error(), FileError());
    for (int s : {SIGINT, SIGHUP, SIGTERM}) {
      EXPECT_FALSE(blocked_now(s)) << "signal " << s << " must reach its handler";
      EXPECT_NE(disposition(s), SIG_DFL) << "signal " << s;
    }
    EXPECT_EQ(disposition(SIGPIPE), SIG_IGN);
    EXPECT_EQ(disposition(SIGXFSZ), SIG_IGN);
    // Held back, and left pending: the destructor must not let it kill this process.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    raise(SIGTERM);
  }
  for (int s : {SIGINT, SIGHUP, SIGTERM}) EXPECT_EQ(disposition(s), SIG_DFL) << "signal " << s;
  // As the object found it: had the SIGTERM not been dropped, this process would be gone.
  EXPECT_FALSE(blocked_now(SIGINT));
  EXPECT_FALSE(blocked_now(SIGTERM));
  EXPECT_EQ(disposition(SIGPIPE), pipe_before);
}

void on_interrupt(int) {}
void on_terminate(int) {}

// Each signal gets its own action back, whatever each had: a handler, ignored, the default.
TEST(PosixSignals, GivesEachSignalBackItsOwnAction) {
  struct Before {
    int signal_number;
    void (*action)(int);
  };
  const Before before[] = {
      {SIGINT, on_interrupt}, {SIGHUP, SIG_IGN},       {SIGTERM, on_terminate},
      {SIGXFSZ, SIG_DFL},     {SIGPIPE, on_interrupt},
  };
  std::vector<void (*)(int)> kept;
  for (const Before& b : before) kept.push_back(signal(b.signal_number, b.action));
  { PosixSignals signals; }
  for (const Before& b : before)
    EXPECT_EQ(disposition(b.signal_number), b.action) << "signal " << b.signal_number;
  for (std::size_t i = 0; i < kept.size(); ++i) signal(before[i].signal_number, kept[i]);
}

// A handler that cannot be set for one of the three (SIGHUP refused, after SIGINT's was set)
// is told, and the one already set is given back, not left to a run that has no handlers.
TEST(PosixSignals, AHandlerThatCannotBeSetGivesBackTheOnesBefore) {
  if (!test::can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse sigaction on this architecture";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGINT, on_interrupt);
    test::refuse_system_calls({{SYS_rt_sigaction, EINVAL, 0, SIGHUP}});
    PosixSignals signals;
    if (signals.setup_error() != FileError::from_errno(EINVAL)) _exit(3);
    _exit(disposition(SIGINT) == on_interrupt ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the failure not told, 4: SIGINT's action not given back";
}

// A process about to end keeps the three blocked, so that a signal at the very end cannot
// turn its exit code into death by that signal.
TEST(PosixSignals, AtTheEndOfAProcessASignalStaysHeldAndIsDropped) {
  { PosixSignals signals(PosixSignals::AtEnd::StayBlocked); }
  for (int s : {SIGINT, SIGHUP, SIGTERM}) EXPECT_TRUE(blocked_now(s)) << "signal " << s;
  raise(SIGTERM);  // would reach a handler, or end this test program, if it were delivered
  sigset_t watched;
  sigemptyset(&watched);
  for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&watched, s);
  const timespec no_wait{};
  EXPECT_EQ(sigtimedwait(&watched, nullptr, &no_wait), SIGTERM);
  sigprocmask(SIG_UNBLOCK, &watched, nullptr);
}

TEST(PosixSignals, ASignalWakesAWaitThatHasAlreadyBegunOrIsAboutTo) {
  PosixSignals signals;
  PollWaiter waiter(signals.wake_fd());
  Pipe p;
  // Before the wait: the wake-up is kept for it.
  raise(SIGINT);
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, std::nullopt), Outcome::Woken);
  EXPECT_EQ(signals.take(), Signal::Break);
  // The wake-up is used up; an empty pipe now only runs into the deadline.
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, waiter.now()), Outcome::Deadline);
  // During the wait, from another thread.
  std::thread hangup([] { kill(getpid(), SIGHUP); });
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, std::nullopt), Outcome::Woken);
  hangup.join();
  EXPECT_EQ(signals.take(), Signal::Hangup);
}

// Descriptors at the limit: the wake-up counter cannot be made. That is told, the flags still go
// up, and a wait still ends for a signal, if later.
TEST(PosixSignals, ASetUpThatFailsIsToldAndSignalsAreStillNoticed) {
  {
    // A sanitized build checks an object's type the first time it meets it, with a pipe of
    // its own: that happens here, while there are descriptors to spare.
    PosixSignals first;
    PollWaiter waiter(first.wake_fd());
    EXPECT_EQ(waiter.wait(std::span<Waiter::Watch>(), waiter.now()), Outcome::Deadline);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  {
    PosixSignals signals;
    for (int fd : fillers) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(signals.setup_error(), FileError::from_errno(EMFILE));
    EXPECT_EQ(signals.wake_fd(), -1);
    PollWaiter waiter(signals.wake_fd());
    std::thread terminate([] { kill(getpid(), SIGTERM); });
    // Woken at the latest after a slice; the flag decides.
    while (!signals.hung_up())
      ASSERT_EQ(waiter.wait(std::span<Waiter::Watch>(), std::nullopt), Outcome::Woken);
    terminate.join();
    EXPECT_EQ(signals.take(), Signal::Hangup);
  }
}

TEST(ScriptedSignals, BehavesAsTheRealOne) {
  ScriptedSignals signals;
  signals.press_break();
  EXPECT_EQ(signals.take(), Signal::Break);
  EXPECT_EQ(signals.take(), Signal::None);
  signals.press_break();
  signals.hang_up();
  EXPECT_EQ(signals.take(), Signal::Hangup);
  EXPECT_EQ(signals.take(), Signal::Hangup);
}

TEST(ScriptedWaiter, TheClockMovesOnlyToTheNextStepOrTheDeadline) {
  Pipe p;
  ScriptedWaiter waiter;
  const Waiter::Time start = waiter.now();
  waiter.at(milliseconds(100), [&] { p.put("x"); });
  waiter.at(milliseconds(300), [&] { waiter.wake(); });
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, start + milliseconds(50)),
            Outcome::Deadline);
  EXPECT_EQ(waiter.now() - start, milliseconds(50));
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, std::nullopt), Outcome::Ready);
  EXPECT_EQ(waiter.now() - start, milliseconds(100));
  // Still readable: no time passes.
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, std::nullopt), Outcome::Ready);
  EXPECT_EQ(waiter.now() - start, milliseconds(100));
  char c;
  ASSERT_EQ(read(p.read_end, &c, 1), 1);
  EXPECT_EQ(waiter.wait_for(p.read_end, Waiter::For::Input, std::nullopt), Outcome::Woken);
  EXPECT_EQ(waiter.now() - start, milliseconds(300));
  EXPECT_THROW(waiter.wait_for(p.read_end, Waiter::For::Input, std::nullopt), std::logic_error);
}

TEST(FdSource, BytesThenEndOfARedirectedInputIsNoHangup) {
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  Pipe p;
  p.put("ab");
  p.close_write();
  FdSource in(p.read_end, false, waiter, signals);
  auto r = in.read(std::nullopt);
  EXPECT_EQ(r.kind, Kind::Byte);
  EXPECT_EQ(r.byte, 'a');
  r = in.read(std::nullopt);
  EXPECT_EQ(r.kind, Kind::Byte);
  EXPECT_EQ(r.byte, 'b');
  EXPECT_EQ(in.read(std::nullopt).kind, Kind::End);
  EXPECT_EQ(in.read(std::nullopt).kind, Kind::End);
  EXPECT_EQ(signals.take(), Signal::None);
}

TEST(FdSource, TheDeadlineIsOnTheWaitersClock) {
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  Pipe p;
  waiter.at(milliseconds(100), [&] { p.put("x"); });
  FdSource in(p.read_end, false, waiter, signals);
  EXPECT_EQ(in.read(in.now()).kind, Kind::Timeout);
  EXPECT_EQ(in.read(in.now() + milliseconds(60)).kind, Kind::Timeout);
  EXPECT_EQ(in.now() - waiter.start(), milliseconds(60));
  const auto r = in.read(in.now() + milliseconds(60));
  EXPECT_EQ(r.kind, Kind::Byte);
  EXPECT_EQ(r.byte, 'x');
  EXPECT_EQ(in.now() - waiter.start(), milliseconds(100));
}

TEST(FdSource, ASignalEndsTheWait) {
  PosixSignals signals;
  PollWaiter waiter(signals.wake_fd());
  Pipe p;
  FdSource in(p.read_end, false, waiter, signals);
  raise(SIGINT);
  EXPECT_EQ(in.read(std::nullopt).kind, Kind::Signal);
  EXPECT_EQ(signals.take(), Signal::Break);
  EXPECT_EQ(in.read(in.now()).kind, Kind::Timeout);
}

TEST(FdSource, DiscardPendingDropsTypeAhead) {
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  Pipe p;
  FdSource in(p.read_end, false, waiter, signals);
  p.put("abc");
  EXPECT_EQ(in.read(std::nullopt).byte, 'a');
  p.put("def");
  in.discard_pending();
  EXPECT_EQ(in.read(in.now()).kind, Kind::Timeout);
  p.put("g");
  EXPECT_EQ(in.read(std::nullopt).byte, 'g');
}

// Without /proc the pipe is read through the host's own descriptor, which blocks: typed-ahead
// bytes are still dropped, and the drop ends when the pipe is empty instead of waiting there.
TEST(FdSource, DiscardPendingOnADescriptorThatBlocksEndsWhenItIsEmpty) {
  if (!test::can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse the reopening through /proc on this architecture";
  Pipe p;
  p.put("abc");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(5);
    test::refuse_system_calls(
        {{SYS_openat, ENOENT, 2, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY}});
    ScriptedSignals signals;
    ScriptedWaiter waiter;
    FdSource in(p.read_end, FdKind::Pipe, false, waiter, signals);
    in.discard_pending();
    _exit(in.read(in.now()).kind == Kind::Timeout ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the drop waited on the empty pipe";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a typed-ahead byte was left";
}

// Each stream is asked what it is once; its reader and writer go by the answer.
TEST(FdKind, EachKindOfStreamIsToldApart) {
  test::TempDir dir;
  dir.write("FILE.TXT", "text");
  int pipe_ends[2], sockets[2], master = -1, slave = -1;
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int file = open(dir.file("FILE.TXT").c_str(), O_RDONLY);
  const int null_device = open("/dev/null", O_WRONLY);
  ASSERT_GE(file, 0);
  ASSERT_GE(null_device, 0);
  const struct {
    const char* what;
    int fd;
    FdKind kind;
  } cases[] = {
      {"a pipe's read end", pipe_ends[0], FdKind::Pipe},
      {"a pipe's write end", pipe_ends[1], FdKind::Pipe},
      {"a stream socket", sockets[0], FdKind::Socket},
      {"a pseudo-terminal", slave, FdKind::Terminal},
      {"a regular file", file, FdKind::Other},
      {"a character device that is no terminal", null_device, FdKind::Other},
      {"a closed descriptor", 1000, FdKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(fd_kind(c.fd), c.kind) << c.what;
  for (int fd :
       {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], master, slave, file, null_device})
    close(fd);
}

// Without a wake-up descriptor nothing tells the wait of a signal that came just before it
// began: it ends now and then all the same, so that the caller looks at the signals again.
TEST(PollWaiter, WithoutAWakeUpDescriptorAWaitEndsSoonAnyway) {
  PollWaiter waiter(-1);
  Pipe p;
  for (const bool watching : {false, true}) {
    SCOPED_TRACE(watching ? "a pipe that stays empty" : "nothing");
    Waiter::Watch watch{p.read_end, Waiter::For::Input};
    const auto outcome =
        waiter.wait(std::span(&watch, watching ? 1 : 0), waiter.now() + milliseconds(10000));
    EXPECT_EQ(outcome, Outcome::Woken);
  }
}

// A wait the system refuses to make (more watches than the process may have descriptors) is no
// outcome any caller could go on from: it is thrown with its failure, and ends the run.
TEST(PollWaiter, AWaitTheSystemCannotMakeIsThrownWithItsFailure) {
  Pipe p;
  std::vector<Waiter::Watch> watches(16, Waiter::Watch{p.read_end, Waiter::For::Input});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::optional<WaitFailed> thrown;
  try {
    PollWaiter(-1).wait(watches, std::nullopt);
  } catch (const WaitFailed& failed) {
    thrown = failed;
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(thrown.has_value());
  EXPECT_STREQ(thrown->what(), "poll failed");
  EXPECT_EQ(thrown->error(), FileError::from_errno(EINVAL));
}

TEST(FdSource, ATerminalThatClosesIsAHangup) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  ScriptedSignals signals;
  PollWaiter waiter(-1);
  {
    FdSource in(slave, true, waiter, signals);
    ASSERT_EQ(write(master, "k", 1), 1);
    const auto r = in.read(in.now() + milliseconds(10000));
    EXPECT_EQ(r.kind, Kind::Byte);
    EXPECT_EQ(r.byte, 'k');
    close(master);
    EXPECT_EQ(in.read(in.now() + milliseconds(10000)).kind, Kind::End);
    EXPECT_EQ(signals.take(), Signal::Hangup);
  }
  close(slave);
}

// What the terminal's reader takes is seen once: not before it reads (the terminal was
// writable all along), and not again after take() until it reads more.
TEST(TerminalReads, EachReadOfTheOtherSideIsSeenOnce) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(write(slave, "abc", 3), 3);
  TerminalReads reads(slave);
  ASSERT_GE(reads.fd(), 0);
  const auto seen = [&] {
    pollfd p{reads.fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  EXPECT_FALSE(seen()) << "nothing was read yet";
  char taken[8];
  ASSERT_EQ(read(master, taken, sizeof taken), 3);
  EXPECT_TRUE(seen());
  reads.take();
  EXPECT_FALSE(seen()) << "the read was seen again after take()";
  close(master);
  close(slave);
}

// Every length is written whole, one byte and the size of a pipe's buffer among them.
TEST(WriteAll, WritesEachLengthWhole) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
    Pipe p;
    const std::string bytes(length, 'w');
    EXPECT_FALSE(write_all(p.write_end, bytes).failed()) << length;
    std::string got(length + 1, '\0');
    EXPECT_EQ(read(p.read_end, got.data(), got.size()), static_cast<ssize_t>(length));
  }
}

TEST(FdSink, WritesEverythingToASlowReader) {
  ScriptedSignals signals;
  PollWaiter waiter(-1);
  Pipe p;
  // More than a pipe holds, so the writer must go on after partial writes.
  const std::string bytes(1 << 20, 'z');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(p.read_end, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  {
    FdSink out(p.write_end, waiter, signals);
    EXPECT_TRUE(out.write(bytes));
  }
  p.close_write();
  reader.join();
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_EQ(signals.take(), Signal::None);
}

// A caller who takes no bytes: the write waits, a hangup ends it, and the descriptor the host
// shares is never made non-blocking, not even for a moment.
TEST(FdSink, AWriteThatCannotGoOnWaitsUntilTheHangup) {
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  Pipe p;
  const int flags_before = fcntl(p.write_end, F_GETFL);
  int flags_while_waiting = -1;
  waiter.at(milliseconds(10), [&] { flags_while_waiting = fcntl(p.write_end, F_GETFL); });
  waiter.at(milliseconds(20), [&] {
    signals.hang_up();
    waiter.wake();
  });
  FdSink out(p.write_end, waiter, signals);
  EXPECT_FALSE(out.write(std::string(1 << 20, 'z')));
  EXPECT_EQ(waiter.now() - waiter.start(), milliseconds(20));
  EXPECT_EQ(flags_while_waiting, flags_before);
  EXPECT_EQ(fcntl(p.write_end, F_GETFL), flags_before);
  EXPECT_FALSE(out.write("more"));
}

TEST(FdSink, AReaderThatWentAwayIsAHangup) {
  PosixSignals signals;  // SIGPIPE ignored, else this process dies
  PollWaiter waiter(signals.wake_fd());
  Pipe p;
  p.close_read();
  FdSink out(p.write_end, waiter, signals);
  EXPECT_FALSE(out.write("hello"));
  EXPECT_EQ(signals.take(), Signal::Hangup);
  EXPECT_FALSE(out.write("again"));
}

// The /proc/self/status field of the started program, as a bit mask.
unsigned long long status_mask(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  ADD_FAILURE() << field << " missing in:\n" << status;
  return ~0ull;
}

TEST(PosixProcessRunner, AChildGetsTheSignalHandlingOfAFreshProcess) {
  PosixSignals signals;  // handles INT, HUP, TERM and ignores PIPE, XFSZ in this process
  PollWaiter waiter(signals.wake_fd());
  PosixProcessRunner runner(waiter, signals);
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  // A signal this process holds is not held in the child.
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGUSR2);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &held, &before), 0);
  const auto ran = runner.run("/bin/cat", {"cat", "/proc/self/status"}, "", &collect);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ASSERT_EQ(ran, ProcessRunner::Outcome::Ran);

  EXPECT_EQ(status_mask(output, "SigBlk"), 0u);
  const unsigned long long ignored = status_mask(output, "SigIgn");
  for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ})
    EXPECT_EQ(ignored & (1ull << (s - 1)), 0u) << "signal " << s << " ignored";
}

TEST(PosixProcessRunner, AChildDiesOfTheBreakSignal) {
  PosixSignals signals;
  PollWaiter waiter(signals.wake_fd());
  PosixProcessRunner runner(waiter, signals);
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  // The shell would print "survived" only if its own SIGINT did not end it.
  ASSERT_EQ(runner.run("/bin/sh", {"sh", "-c", "kill -INT $$; echo survived"}, "", &collect),
            ProcessRunner::Outcome::Ran);
  EXPECT_EQ(output, "");
  EXPECT_EQ(signals.take(), Signal::None);
}

TEST(PosixProcessRunner, ArgumentsAndOutputPassUntouched) {
  ScriptedSignals signals;
  PollWaiter waiter(-1);
  PosixProcessRunner runner(waiter, signals);
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  ASSERT_EQ(runner.run("/bin/sh",
                       {"sh", "-c", "printf '%s|' \"$@\"; echo err >&2", "x", "a b", "$(y)", ""},
                       "", &collect),
            ProcessRunner::Outcome::Ran);
  EXPECT_EQ(output, "a b|$(y)||err\n");
}

TEST(PosixProcessRunner, AFileThatCannotBeExecutedCannotStart) {
  ScriptedSignals signals;
  PollWaiter waiter(-1);
  PosixProcessRunner runner(waiter, signals);
  const ProcessRunner::OutputHandler ignore = [](std::string_view) {};
  EXPECT_EQ(runner.run("/nonexistent/program", {"program"}, "", &ignore),
            ProcessRunner::Outcome::CannotStart);
  EXPECT_EQ(runner.run("/nonexistent/program", {"program"}, "", nullptr),
            ProcessRunner::Outcome::CannotStart);
}

// The pid a test program wrote into a file; 0 if there is none.
pid_t pid_in(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

bool alive(pid_t pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

// Ends a process a test left running.
void end_process(pid_t pid) {
  if (pid > 0) kill(pid, SIGKILL);
}

// A program that leaves a process behind which holds its output open for a long time: the
// wait is over when the program ends, with what it wrote before, and the process behind it
// is still there (it was neither waited for nor killed).
TEST(PosixProcessRunner, TheWaitEndsWithTheProgramWhateverItLeftBehind) {
  test::TempDir dir;
  ScriptedSignals signals;
  PollWaiter waiter(-1);
  PosixProcessRunner runner(waiter, signals);
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  const std::string pid_file = dir.file("pid");
  ASSERT_EQ(runner.run(
                "/bin/sh",
                {"sh", "-c", "echo before; sleep 60 & echo $! > '" + pid_file + "'; echo end", "x"},
                "", &collect),
            ProcessRunner::Outcome::Ran);
  const pid_t behind = pid_in(pid_file);
  EXPECT_TRUE(alive(behind));
  EXPECT_EQ(output, "before\nend\n");
  end_process(behind);
}

// The caller hangs up while the program runs: the wait ends, and the program is left running.
TEST(PosixProcessRunner, AHangupEndsTheWaitAndLeavesTheProgramRunning) {
  for (int signal_number : {SIGHUP, SIGTERM}) {
    for (bool through_pipe : {true, false}) {
      SCOPED_TRACE(std::string(signal_number == SIGHUP ? "SIGHUP" : "SIGTERM") +
                   (through_pipe ? ", output through a pipe" : ", output as it is"));
      test::TempDir dir;
      PosixSignals signals;
      PollWaiter waiter(signals.wake_fd());
      PosixProcessRunner runner(waiter, signals);
      const ProcessRunner::OutputHandler ignore = [](std::string_view) {};
      const std::string pid_file = dir.file("pid");
      // The program sends the signal to the door itself, then goes on for a long time.
      const std::string script = "echo $$ > '" + pid_file + "'; kill -" +
                                 std::to_string(signal_number) + " $PPID; exec sleep 60";
      ASSERT_EQ(runner.run("/bin/sh", {"sh", "-c", script}, "", through_pipe ? &ignore : nullptr),
                ProcessRunner::Outcome::Ran);
      EXPECT_TRUE(signals.hung_up());
      const pid_t program = pid_in(pid_file);
      EXPECT_TRUE(alive(program));
      int status = 0;
      EXPECT_EQ(waitpid(program, &status, WNOHANG), 0) << "not ended, not reaped";
      end_process(program);
      waitpid(program, &status, 0);
    }
  }
}

}  // namespace
}  // namespace vornak
