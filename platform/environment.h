// The process's environment, read through one function so that a test can hand in its own.
#pragma once

#include <functional>

namespace vornak {

// The value of an environment variable, or nullptr when it is not set.
using Environment = std::function<const char*(const char* name)>;

// The process's own environment.
Environment process_environment();

// Whether the locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is
// set and not empty decides, as in the C library.
bool locale_is_utf8(const Environment& environment);

}  // namespace vornak
