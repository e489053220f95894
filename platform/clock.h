// The local time of day, with hundredths of a second.
#pragma once

namespace vornak {

struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

class SystemClock : public Clock {
 public:
  LocalTime now() override;
};

}  // namespace vornak
