/*
 * Each pass of a wait settles the first thing that holds: a wake, a ready descriptor, a due step,
 * the deadline; after a step it starts over, so what the action changed is seen at once.
 */
#include "testing/scripted_waiter.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vornak {

ScriptedWaiter& ScriptedWaiter::at(Duration after, Action action) {
  steps_.emplace(start_ + after, std::move(action));
  return *this;
}

Waiter::Outcome ScriptedWaiter::wait_on(std::span<Watch> watches, std::optional<Time> deadline) {
  ++waits_;
  for (;;) {
    if (woken_) {
      woken_ = false;
      return Outcome::Woken;
    }
    // A deadline already passed: the real waiter only looks.
    if (!watches.empty() && looker_.wait(watches, looker_.now()) == Outcome::Ready)
      return Outcome::Ready;
    const auto next = steps_.begin();
    if (next != steps_.end() && (!deadline || next->first <= *deadline)) {
      // A step may be added for a moment already past; the clock then stays where it is.
      now_ = std::max(now_, next->first);
      Action action = std::move(next->second);
      steps_.erase(next);
      action();
      continue;
    }
    if (!deadline) throw std::logic_error("a wait without a deadline, and nothing left to happen");
    now_ = std::max(now_, *deadline);
    return Outcome::Deadline;
  }
}

}  // namespace vornak
