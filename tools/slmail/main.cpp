// slmail: the mail tool for Vornak's new-user notices, installed as SLMAIL.
#include <ctime>
#include <iostream>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/login_name.h"
#include "tools/slmail/slmail.h"

int main(int argc, char** argv) {
  const vornak::Environment environment = vornak::process_environment();
  auto value = [&](const char* name) -> std::string {
    // An unset variable and an empty one both become "", which the settings take as the default
    // choice.
    const char* set = environment(name);
    return set ? set : "";
  };
  vornak::slmail::Settings settings;
  settings.sendmail = value("SLMAIL_SENDMAIL");
  settings.mbox = value("SLMAIL_MBOX");
  settings.search_path = value("PATH");
  settings.login = vornak::login_name(environment);
  // Read once, so that the Date header and the mbox separator show the same moment.
  // standard_places is not set here and keeps the default from Settings.
  settings.now = std::time(nullptr);
  vornak::PosixFileSystem fs;
  return vornak::slmail::run_slmail(std::vector<std::string>(argv + 1, argv + argc), settings, fs,
                                    std::cout, std::cerr);
}
