#include "platform/environment.h"

#include <cstdlib>
#include <string_view>

#include "platform/ascii.h"

namespace vornak {

Environment process_environment() {
  return [](const char* name) { return std::getenv(name); };
}

// The character set is the part of the locale's name after the dot, up to a modifier (@...).
bool locale_is_utf8(const Environment& environment) {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = environment(name);
    if (value && *value) break;
    value = nullptr;
  }
  if (!value) return false;
  std::string_view locale(value);
  const auto dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return equal_ignoring_ascii_case(codeset, "utf-8") || equal_ignoring_ascii_case(codeset, "utf8");
}

}  // namespace vornak
