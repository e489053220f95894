// The caller's side of a run as the waiter watches it: a terminal whose other side closes, a
// connection that ends or is reset, each heard in any wait (for nothing, for a lock, for a
// program) without taking a byte the caller typed ahead; and a pipe's end, which is only the
// end of input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/byte_io.h"
#include "platform/file_system.h"
#include "platform/lock_wait.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/waiter.h"
#include "testing/scripted_signals.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using Outcome = Waiter::Outcome;
using namespace std::chrono_literals;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One way the caller reaches the door: the door's descriptor, the far side the test holds
// (where it types), and how the caller leaves.
struct CallerSide {
  std::string name;
  int door = -1;
  int far = -1;
  std::function<void(CallerSide&)> leave;
  ~CallerSide() {
    close_fd(door);
    close_fd(far);
  }
  void type(const std::string& bytes) const {
    ASSERT_EQ(write(far, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What is waiting to be read on the door's side, without taking it.
  int typed_ahead() const {
    int count = -1;
    return ioctl(door, FIONREAD, &count) == 0 ? count : -1;
  }
};

std::unique_ptr<CallerSide> terminal_side() {
  auto side = std::make_unique<CallerSide>();
  side->name = "a pseudo-terminal whose other side closes";
  if (openpty(&side->far, &side->door, nullptr, nullptr, nullptr) != 0) std::abort();
  // A program the door starts must not keep the far side open.
  fcntl(side->far, F_SETFD, FD_CLOEXEC);
  fcntl(side->door, F_SETFD, FD_CLOEXEC);
  termios mode{};
  tcgetattr(side->door, &mode);
  cfmakeraw(&mode);
  tcsetattr(side->door, TCSANOW, &mode);
  side->leave = [](CallerSide& s) { close_fd(s.far); };
  return side;
}

std::unique_ptr<CallerSide> socket_pair_side(bool shut_sending_only) {
  auto side = std::make_unique<CallerSide>();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  side->door = fds[0];
  side->far = fds[1];
  if (shut_sending_only) {
    side->name = "a connection whose far side stops sending";
    side->leave = [](CallerSide& s) { shutdown(s.far, SHUT_WR); };
  } else {
    side->name = "a connection whose far side closes";
    side->leave = [](CallerSide& s) { close_fd(s.far); };
  }
  return side;
}

std::unique_ptr<CallerSide> reset_side() {
  auto side = std::make_unique<CallerSide>();
  side->name = "a TCP connection reset";
  int port = 0;
  const int listener = test::listen_on_loopback(port);
  side->far = test::connect_to_loopback(port);
  side->door = test::accept_within(listener, 10s);
  close(listener);
  side->leave = [](CallerSide& s) {
    const linger abort{1, 0};
    setsockopt(s.far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close_fd(s.far);
  };
  return side;
}

std::vector<std::function<std::unique_ptr<CallerSide>()>> sides_that_leave() {
  return {terminal_side, [] { return socket_pair_side(false); },
          [] { return socket_pair_side(true); }, reset_side};
}

// The real waiter, told that `fd` is the caller's side, as the process tells it of its streams.
struct Watching {
  explicit Watching(int fd) {
    waiter.hear_caller_leave(signals, fd, caller_is_at(fd, fd_kind(fd)));
  }
  ScriptedSignals signals;
  PollWaiter waiter{-1};
};

// Long enough for poll to have looked, far short of what a test may take.
Waiter::Time soon(Waiter& waiter) {
  return waiter.now() + 20ms;
}
// A wait that must end by the caller leaving; the deadline only keeps a failing test short.
Waiter::Time at_the_latest(Waiter& waiter) {
  return waiter.now() + 5s;
}

// Sixteen watches and both of the caller's sides in one wait, more than the waiter keeps room
// for on the stack: the one that is ready is found, and so is a side leaving.
TEST(CallerSide, AWaitOnManyWatchesFindsWhateverIsReady) {
  const std::unique_ptr<CallerSide> terminal = terminal_side();
  const std::unique_ptr<CallerSide> connection = socket_pair_side(false);
  ScriptedSignals signals;
  PollWaiter waiter{-1};
  for (const int door : {terminal->door, connection->door})
    waiter.hear_caller_leave(signals, door, caller_is_at(door, fd_kind(door)));
  int pipes[16][2];
  Waiter::Watch watches[16];
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(pipe2(pipes[i], O_CLOEXEC), 0);
    watches[i] = {pipes[i][0], Waiter::For::Input};
  }
  ASSERT_EQ(waiter.wait(watches, soon(waiter)), Outcome::Deadline);
  for (const int ready : {15, 0}) {
    SCOPED_TRACE("pipe " + std::to_string(ready));
    ASSERT_EQ(write(pipes[ready][1], "x", 1), 1);
    ASSERT_EQ(waiter.wait(watches, at_the_latest(waiter)), Outcome::Ready);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(watches[i].ready, i == ready) << i;
    char byte;
    ASSERT_EQ(read(pipes[ready][0], &byte, 1), 1);
  }
  EXPECT_FALSE(signals.hung_up());
  connection->leave(*connection);
  EXPECT_EQ(waiter.wait(watches, at_the_latest(waiter)), Outcome::Woken);
  EXPECT_TRUE(signals.hung_up());
  for (auto& p : pipes) {
    close(p[0]);
    close(p[1]);
  }
}

TEST(CallerSide, LeavingEndsAWaitForNothingElseAndKeysTypedAheadStay) {
  for (const auto& make : sides_that_leave()) {
    const std::unique_ptr<CallerSide> side = make();
    SCOPED_TRACE(side->name);
    Watching watching(side->door);
    auto& [signals, waiter] = watching;

    side->type("abc");
    ASSERT_EQ(waiter.wait(std::span<Waiter::Watch>(), soon(waiter)), Outcome::Deadline);
    EXPECT_FALSE(signals.hung_up());
    EXPECT_EQ(side->typed_ahead(), 3) << "the wait took the caller's keys";

    side->leave(*side);
    EXPECT_EQ(waiter.wait(std::span<Waiter::Watch>(), at_the_latest(waiter)), Outcome::Woken);
    EXPECT_TRUE(signals.hung_up());
    // Every wait after that ends at once, a wait without a deadline too.
    EXPECT_EQ(waiter.wait(std::span<Waiter::Watch>(), std::nullopt), Outcome::Woken);
  }
}

// A pipe whose writer has gone is the end of redirected input, found by the read that comes
// to it: no wait ends for it, and nothing in it is taken.
TEST(CallerSide, APipesEndIsNoHangup) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  Watching watching(fds[0]);
  auto& [signals, waiter] = watching;
  for (int round = 0; round < 3; ++round)
    EXPECT_EQ(waiter.wait(std::span<Waiter::Watch>(), soon(waiter)), Outcome::Deadline);
  EXPECT_FALSE(signals.hung_up());
  char buffer[8];
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 0);
  close(fds[0]);
}

// A wait for the caller's own input that finds keys and the end together is Ready: the keys
// typed just before the caller left are read, and the read after them finds the end.
TEST(CallerSide, KeysSentJustBeforeLeavingAreReadFirst) {
  const std::unique_ptr<CallerSide> side = socket_pair_side(false);
  Watching watching(side->door);
  auto& [signals, waiter] = watching;
  side->type("Alice\r");
  side->leave(*side);
  EXPECT_EQ(waiter.wait_for(side->door, Waiter::For::Input, at_the_latest(waiter)), Outcome::Ready);
  EXPECT_FALSE(signals.hung_up());
  EXPECT_EQ(side->typed_ahead(), 6);
}

// The door waits for a lock that another holds for as long as it likes.
TEST(CallerSide, LeavingEndsAWaitForALock) {
  test::TempDir dir;
  PosixFileSystem fs;
  const int mine = fs.open_lock_file(dir.file("VNKNEWU.LCK")).value;
  const int theirs = open(dir.file("VNKNEWU.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(mine, 0);
  ASSERT_EQ(flock(theirs, LOCK_EX), 0);
  for (const auto& make : sides_that_leave()) {
    const std::unique_ptr<CallerSide> side = make();
    SCOPED_TRACE(side->name);
    Watching watching(side->door);
    auto& [signals, waiter] = watching;
    side->leave(*side);
    EXPECT_EQ(wait_for_lock(fs, mine, signals, waiter), LockWait::Hangup);
  }
  close(theirs);
  close(mine);
}

bool alive(pid_t pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

// The caller leaves once the program has told its pid, so that the test needs no timing: the
// wait ends, and the program is left running.
TEST(CallerSide, LeavingEndsAWaitForAProgramAndLeavesItRunning) {
  for (const auto& make : sides_that_leave()) {
    const std::unique_ptr<CallerSide> side = make();
    SCOPED_TRACE(side->name);
    Watching watching(side->door);
    auto& [signals, waiter] = watching;
    int told[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    // The pid pipe as the program's descriptor 9, and the test's copy closed.
    ASSERT_EQ(dup2(told[1], 9), 9);
    close(told[1]);
    pid_t program = 0;
    std::thread caller([&] {
      char pid_text[32] = {};
      if (read(told[0], pid_text, sizeof pid_text - 1) > 0)
        program = static_cast<pid_t>(std::stol(pid_text));
      side->leave(*side);
    });
    PosixProcessRunner runner(waiter, signals);
    const ProcessRunner::Outcome outcome =
        runner.run("/bin/sh", {"sh", "-c", "echo $$ >&9; exec 9>&-; exec sleep 30"}, "", nullptr);
    close(9);
    caller.join();
    close(told[0]);
    EXPECT_EQ(outcome, ProcessRunner::Outcome::Ran);
    EXPECT_TRUE(signals.hung_up());
    EXPECT_TRUE(alive(program)) << "the program was ended";
    if (program > 0) kill(program, SIGKILL);
  }
}

}  // namespace
}  // namespace vornak
