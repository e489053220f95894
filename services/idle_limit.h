// How long a wait for a key may last: the caller is warned some time before the limit, and the
// run ends at it. Every key starts the time again. Times are on the input's monotonic clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/waiter.h"

namespace vornak {

class IdleLimit {
 public:
  using Time = Waiter::Time;
  using Duration = std::chrono::milliseconds;

  // No limit: a wait lasts as long as it must.
  IdleLimit() = default;
  // The run ends after `limit` without a key (zero: never); `warning` before that the caller is
  // warned (zero: not at all; at most the limit).
  IdleLimit(Duration limit, Duration warning);

  enum class Step { Warning, End };
  struct Due {
    Step step;
    Time at;
  };

  // A wait for a key begins, or a key came: the time starts again from `now`.
  void restart(Time now);
  // What comes next without a key, and when; nullopt without a limit.
  std::optional<Due> next() const;
  // The step that next() named has come.
  void reached(Step step);
  // Whether the warning is showing: given, and no key since.
  bool warned() const { return warned_; }

  // The lines the caller reads.
  std::string warning_text() const;
  std::string end_text() const;

 private:
  Duration limit_{0};
  Duration warning_{0};
  Time since_{};
  bool warned_ = false;
};

}  // namespace vornak
