/*
 * Asks by effective user ID, so a set-user-ID program gets its owner's name; an empty LOGNAME
 * counts as unset.
 */
#include "platform/login_name.h"

#include <pwd.h>
#include <unistd.h>

namespace vornak {

std::string login_name(const Environment& environment) {
  if (const passwd* user = getpwuid(geteuid())) return user->pw_name;
  const char* logname = environment("LOGNAME");
  if (logname && *logname) return logname;
  return std::to_string(geteuid());
}

}  // namespace vornak
