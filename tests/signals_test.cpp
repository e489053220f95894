// The signals, the byte streams on real descriptors, and the signal handling a started program
// gets.
#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "platform/byte_io.h"
#include "platform/process.h"

namespace vornak {
namespace {

using Kind = ByteSource::Result::Kind;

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
    EXPECT_TRUE(blocked_now(SIGINT));
    EXPECT_TRUE(blocked_now(SIGHUP));
    EXPECT_TRUE(blocked_now(SIGTERM));
    EXPECT_EQ(disposition(SIGPIPE), SIG_IGN);
    EXPECT_EQ(disposition(SIGXFSZ), SIG_IGN);
    // Left pending: the destructor must not let it kill this process.
    raise(SIGTERM);
  }
  EXPECT_FALSE(blocked_now(SIGINT));
  EXPECT_FALSE(blocked_now(SIGTERM));
  EXPECT_EQ(disposition(SIGPIPE), pipe_before);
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

TEST(FdSource, BytesThenEndOfARedirectedInputIsNoHangup) {
  ScriptedSignals signals;
  Pipe p;
  p.put("ab");
  p.close_write();
  FdSource in(p.read_end, false, signals);
  auto r = in.read(-1);
  EXPECT_EQ(r.kind, Kind::Byte);
  EXPECT_EQ(r.byte, 'a');
  r = in.read(-1);
  EXPECT_EQ(r.kind, Kind::Byte);
  EXPECT_EQ(r.byte, 'b');
  EXPECT_EQ(in.read(-1).kind, Kind::End);
  EXPECT_EQ(in.read(-1).kind, Kind::End);
  EXPECT_EQ(signals.take(), Signal::None);
}

TEST(FdSource, TimeoutOnAnEmptyInput) {
  ScriptedSignals signals;
  Pipe p;
  FdSource in(p.read_end, false, signals);
  EXPECT_EQ(in.read(0).kind, Kind::Timeout);
  EXPECT_EQ(in.read(20).kind, Kind::Timeout);
  p.put("x");
  EXPECT_EQ(in.read(20).kind, Kind::Byte);
}

TEST(FdSource, ASignalEndsTheWait) {
  PosixSignals signals;
  Pipe p;
  FdSource in(p.read_end, false, signals);
  raise(SIGINT);
  // The limit only keeps a faulty wait from hanging the test.
  EXPECT_EQ(in.read(10000).kind, Kind::Signal);
  EXPECT_EQ(signals.take(), Signal::Break);
  EXPECT_EQ(in.read(0).kind, Kind::Timeout);
}

TEST(FdSource, DiscardPendingDropsTypeAhead) {
  ScriptedSignals signals;
  Pipe p;
  FdSource in(p.read_end, false, signals);
  p.put("abc");
  EXPECT_EQ(in.read(-1).byte, 'a');
  p.put("def");
  in.discard_pending();
  EXPECT_EQ(in.read(0).kind, Kind::Timeout);
  p.put("g");
  EXPECT_EQ(in.read(-1).byte, 'g');
}

TEST(FdSource, ATerminalThatClosesIsAHangup) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  ScriptedSignals signals;
  FdSource in(slave, true, signals);
  ASSERT_EQ(write(master, "k", 1), 1);
  const auto r = in.read(10000);
  EXPECT_EQ(r.kind, Kind::Byte);
  EXPECT_EQ(r.byte, 'k');
  close(master);
  EXPECT_EQ(in.read(10000).kind, Kind::End);
  EXPECT_EQ(signals.take(), Signal::Hangup);
  close(slave);
}

TEST(FdSink, WritesEverythingToASlowReader) {
  ScriptedSignals signals;
  Pipe p;
  // More than a pipe holds, so the writer must go on after partial writes.
  const std::string bytes(1 << 20, 'z');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(p.read_end, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  FdSink out(p.write_end, signals);
  EXPECT_TRUE(out.write(bytes));
  p.close_write();
  reader.join();
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_EQ(signals.take(), Signal::None);
}

TEST(FdSink, AReaderThatWentAwayIsAHangup) {
  PosixSignals signals;  // SIGPIPE ignored, else this process dies
  Pipe p;
  p.close_read();
  FdSink out(p.write_end, signals);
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
  PosixSignals signals;  // blocks INT, HUP, TERM and ignores PIPE, XFSZ in this process
  PosixProcessRunner runner;
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  ASSERT_EQ(runner.run("/bin/cat", {"cat", "/proc/self/status"}, &collect),
            ProcessRunner::Outcome::Ran);

  EXPECT_EQ(status_mask(output, "SigBlk"), 0u);
  const unsigned long long ignored = status_mask(output, "SigIgn");
  for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ})
    EXPECT_EQ(ignored & (1ull << (s - 1)), 0u) << "signal " << s << " ignored";
}

TEST(PosixProcessRunner, AChildDiesOfTheBreakSignal) {
  PosixSignals signals;
  PosixProcessRunner runner;
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  // The shell would print "survived" only if its own SIGINT did not end it.
  ASSERT_EQ(runner.run("/bin/sh", {"sh", "-c", "kill -INT $$; echo survived"}, &collect),
            ProcessRunner::Outcome::Ran);
  EXPECT_EQ(output, "");
  EXPECT_EQ(signals.take(), Signal::None);
}

TEST(PosixProcessRunner, ArgumentsAndOutputPassUntouched) {
  PosixProcessRunner runner;
  std::string output;
  const ProcessRunner::OutputHandler collect = [&](std::string_view b) { output += b; };
  ASSERT_EQ(runner.run("/bin/sh",
                       {"sh", "-c", "printf '%s|' \"$@\"; echo err >&2", "x", "a b", "$(y)", ""},
                       &collect),
            ProcessRunner::Outcome::Ran);
  EXPECT_EQ(output, "a b|$(y)||err\n");
}

TEST(PosixProcessRunner, AFileThatCannotBeExecutedCannotStart) {
  PosixProcessRunner runner;
  const ProcessRunner::OutputHandler ignore = [](std::string_view) {};
  EXPECT_EQ(runner.run("/nonexistent/program", {"program"}, &ignore),
            ProcessRunner::Outcome::CannotStart);
  EXPECT_EQ(runner.run("/nonexistent/program", {"program"}, nullptr),
            ProcessRunner::Outcome::CannotStart);
}

}  // namespace
}  // namespace vornak
