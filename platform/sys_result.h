// Results of system calls: a value, or the errno that the call failed with.
#pragma once

namespace vornak {

template <class T>
struct SysResult {
  T value{};
  int error = 0;  // errno; 0 when the call succeeded
  bool ok() const { return error == 0; }
};

}  // namespace vornak
