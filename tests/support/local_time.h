// What a program's clock may read during a run, in a zone of the test's choosing: a fixed
// offset from UTC that is none of the machine's, so that a time read as UTC, or never read at
// all, shows.
#pragma once

#include <ctime>
#include <set>
#include <string>

namespace vornak::test {

// TZ for the zone five and a half hours east of UTC, and its offset.
inline constexpr const char* kTestZone = "VNK-5:30";
inline constexpr int kTestZoneEast = 5 * 3600 + 30 * 60;

// Each second from `from` to `to` (whole seconds of the system clock) in that zone, written by
// strftime with `format`.
inline std::set<std::string> local_times(std::time_t from, std::time_t to, const char* format) {
  std::set<std::string> times;
  for (std::time_t t = from; t <= to; ++t) {
    const std::time_t shifted = t + kTestZoneEast;
    std::tm civil{};
    gmtime_r(&shifted, &civil);
    char text[64];
    std::strftime(text, sizeof text, format, &civil);
    times.insert(text);
  }
  return times;
}

}  // namespace vornak::test
