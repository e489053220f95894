// A clock that always tells the same time.
#pragma once

#include "platform/clock.h"

namespace vornak::test {

inline constexpr LocalTime kFixedTime{1995, 6, 14, 21, 3, 44, 0};

class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime t = kFixedTime) : time(t) {}
  LocalTime now() override { return time; }
  LocalTime time;
};

}  // namespace vornak::test
