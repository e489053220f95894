// slmail: the mail tool that the door runs as SLMAIL. It reads the notice file, makes a mail
// message of it and hands it to sendmail, or appends it to an mbox file where there is none.
#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vornak::slmail {

// What the program takes from its surroundings; main fills it from the environment.
struct Settings {
  std::string sendmail;     // SLMAIL_SENDMAIL: a path, "none", or empty to search
  std::string mbox;         // SLMAIL_MBOX; empty: SLMAIL.MBOX in the current directory
  std::string search_path;  // PATH
  std::vector<std::string> standard_places{"/usr/sbin/sendmail", "/usr/lib/sendmail"};
  std::string login;  // the user the program runs as
  std::time_t now = 0;
};

// Exit statuses.
constexpr int kSent = 0;     // sendmail took the message, or it is in the mbox file
constexpr int kNotSent = 1;  // it could not be handed on (and where it went instead, if anywhere)
constexpr int kBadCommand = 2;  // the command line or the notice file could not be used

// Runs the program on its arguments (after its name). Prints nothing when the message is sent;
// every failure is one or more lines on `err`, beginning "SLMAIL: ". A sendmail that fails has
// the message appended to the mbox file, so that the notice is not lost.
// The notice file is read from `fs`.
int run_slmail(const std::vector<std::string>& args, const Settings& settings, FileSystem& fs,
               std::ostream& out, std::ostream& err);

}  // namespace vornak::slmail
