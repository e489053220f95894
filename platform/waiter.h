// The one place the program waits: for input, for room to write, for a started program's end,
// or for a signal, which wakes every wait; and in every wait, for the caller leaving. Deadlines
// are on the waiter's own monotonic clock, so that a test can script the time instead of
// sleeping.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <span>

#include "platform/file_error.h"
#include "platform/signals.h"

namespace vornak {

// What a wait throws when the system cannot make it at all (poll(2) fails, not for a signal:
// no memory for it). No caller can go on without its waits, so the run ends as a fault.
class WaitFailed : public std::exception {
 public:
  explicit WaitFailed(FileError error) : error_(error) {}
  const FileError& error() const { return error_; }
  const char* what() const noexcept override { return "poll failed"; }

 private:
  FileError error_;
};

class Waiter {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  // Gone: only the other side going away (a terminal hung up, a socket's end or reset), never
  // what the descriptor holds.
  enum class For { Input, Output, Gone };
  struct Watch {
    int fd;
    For what;
    bool ready = false;  // set by wait()
  };
  enum class Outcome { Ready, Woken, Deadline };

  virtual ~Waiter() = default;
  // Now, on the clock of the deadlines.
  virtual Time now() = 0;
  // Waits until a watched descriptor is ready (Ready, its `ready` set; a descriptor whose
  // other side has gone or that has failed counts as ready, so that the next call on it tells),
  // a signal has arrived (Woken), or the deadline has passed (Deadline; nullopt: no deadline).
  // Woken may also come without a signal: callers look at the signals and wait again.
  // The caller leaving (see hear_caller_leave) ends every wait with Woken, unless a watched
  // descriptor is ready too: then the call made next finds the end itself.
  Outcome wait(std::span<Watch> watches, std::optional<Time> deadline);

  Outcome wait_for(int fd, For what, std::optional<Time> deadline) {
    Watch watch{fd, what};
    return wait(std::span<Watch>(&watch, 1), deadline);
  }

  // fd is the caller's side of the run; end_is_hangup: the caller is at its other end (see
  // caller_is_at() in platform/byte_io.h; a pipe's or a file's end is only the end of input,
  // found by reading). From now on every wait also watches such a descriptor for the caller
  // going away, without taking any byte typed ahead; when it finds that, `signals` is told
  // (hang_up()) and the wait ends with Woken, as after a signal. Once `signals` says the caller
  // has gone, every wait ends with Woken at once.
  void hear_caller_leave(SignalWatcher& signals, int fd, bool end_is_hangup);

 protected:
  // wait() on these watches, the caller's among them.
  virtual Outcome wait_on(std::span<Watch> watches, std::optional<Time> deadline) = 0;

 private:
  static constexpr int kMostCallerSides = 2;
  SignalWatcher* caller_signals_ = nullptr;
  int caller_fds_[kMostCallerSides] = {};
  int caller_fd_count_ = 0;
};

// poll(2) on the watches and the signal watcher's wake-up descriptor.
class PollWaiter : public Waiter {
 public:
  // wake_fd: becomes readable when a signal arrives; the waiter empties it. Without one (-1),
  // every wait ends with Woken after at most kBlindSlice, so that a signal is still noticed.
  explicit PollWaiter(int wake_fd) : wake_fd_(wake_fd) {}
  static constexpr std::chrono::milliseconds kBlindSlice{100};

  Time now() override { return std::chrono::steady_clock::now(); }

 protected:
  Outcome wait_on(std::span<Watch> watches, std::optional<Time> deadline) override;

 private:
  int wake_fd_;
};

}  // namespace vornak
