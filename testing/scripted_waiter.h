// A clock that moves only when a wait would have to wait. Each wait first looks (without
// waiting) whether a watched descriptor is ready; if not, the clock jumps to the next scripted
// step, whose action runs (it may write to a watched pipe, raise a flag, wake()), and the wait
// looks again. With no step before the deadline, the clock goes to the deadline. A wait
// without a deadline and nothing left in the script is a fault of the test: it throws.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>

#include "platform/waiter.h"

namespace vornak {

class ScriptedWaiter : public Waiter {
 public:
  using Action = std::function<void()>;
  // The action runs when the clock reaches `after` from the start of the script.
  ScriptedWaiter& at(Duration after, Action action);
  // The current or next wait ends with Woken, as a signal would end it.
  void wake() { woken_ = true; }

  Time now() override { return now_; }

  int waits() const { return waits_; }
  Time start() const { return start_; }

 protected:
  Outcome wait_on(std::span<Watch> watches, std::optional<Time> deadline) override;

 private:
  const Time start_ = Time() + std::chrono::hours(1);
  Time now_ = start_;
  std::multimap<Time, Action> steps_;
  PollWaiter looker_{-1};  // what is ready now, by the real waiter's rules
  bool woken_ = false;
  int waits_ = 0;
};

}  // namespace vornak
