// slmail: the mail tool for Vornak's new-user notices, installed as SLMAIL.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "platform/file_system.h"
#include "tools/slmail/slmail.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string login_name() {
  if (const passwd* user = getpwuid(geteuid())) return user->pw_name;
  if (!env("LOGNAME").empty()) return env("LOGNAME");
  return std::to_string(geteuid());
}

}  // namespace

int main(int argc, char** argv) {
  vornak::slmail::Settings settings;
  settings.sendmail = env("SLMAIL_SENDMAIL");
  settings.mbox = env("SLMAIL_MBOX");
  settings.search_path = env("PATH");
  settings.login = login_name();
  settings.now = std::time(nullptr);
  vornak::PosixFileSystem fs;
  return vornak::slmail::run_slmail(std::vector<std::string>(argv + 1, argv + argc), settings, fs,
                                    std::cout, std::cerr);
}
