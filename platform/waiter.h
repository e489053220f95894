// The one place the program waits: for input, for room to write, for a started program's end,
// or for a signal, which wakes every wait. Deadlines are on the waiter's own monotonic clock,
// so that a test can script the time instead of sleeping.
#pragma once

#include <chrono>
#include <optional>
#include <span>

namespace vornak {

class Waiter {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  enum class For { Input, Output };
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
  virtual Outcome wait(std::span<Watch> watches, std::optional<Time> deadline) = 0;

  Outcome wait_for(int fd, For what, std::optional<Time> deadline) {
    Watch watch{fd, what};
    return wait(std::span<Watch>(&watch, 1), deadline);
  }
};

// poll(2) on the watches and the signal watcher's wake-up descriptor.
class PollWaiter : public Waiter {
 public:
  // wake_fd: becomes readable when a signal arrives; the waiter empties it. Without one (-1),
  // every wait ends with Woken after at most kBlindSlice, so that a signal is still noticed.
  explicit PollWaiter(int wake_fd) : wake_fd_(wake_fd) {}
  static constexpr std::chrono::milliseconds kBlindSlice{100};

  Time now() override { return std::chrono::steady_clock::now(); }
  Outcome wait(std::span<Watch> watches, std::optional<Time> deadline) override;

 private:
  int wake_fd_;
};

}  // namespace vornak
