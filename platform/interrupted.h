// System calls made again when a signal interrupts them.
#pragma once

#include <cerrno>

namespace vornak {

// Runs `call` (a system call returning -1 with errno on failure) again for as long as a signal
// interrupts it.
template <class Call>
auto retrying(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace vornak
