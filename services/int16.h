// The program's 16-bit integer: every result is checked, and one outside -32768..32767 is
// run-time error 6 "Overflow".
#pragma once

#include <cstdint>

#include "services/errors.h"

namespace vornak {

class Int16 {
 public:
  constexpr Int16() = default;
  // Raises Overflow for a value that does not fit.
  constexpr Int16(long long value) : value_(checked(value)) {}  // NOLINT: implicit by design

  constexpr std::int16_t value() const { return value_; }
  constexpr operator int() const { return value_; }  // NOLINT

  constexpr Int16& operator+=(Int16 other) { return *this = Int16(value_ + other.value_); }
  constexpr Int16& operator-=(Int16 other) { return *this = Int16(value_ - other.value_); }
  friend constexpr Int16 operator+(Int16 a, Int16 b) { return Int16(a.value_ + b.value_); }
  friend constexpr Int16 operator-(Int16 a, Int16 b) { return Int16(a.value_ - b.value_); }

 private:
  static constexpr std::int16_t checked(long long v) {
    if (v < -32768 || v > 32767) raise(ErrorCode::Overflow);
    return static_cast<std::int16_t>(v);
  }
  std::int16_t value_ = 0;
};

}  // namespace vornak
