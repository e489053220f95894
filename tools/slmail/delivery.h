// Handing a message on: to the system's sendmail, or into an mbox file.
#pragma once

#include <string>
#include <vector>

namespace vornak::slmail {

struct Delivered {
  bool ok = false;
  std::string error;  // why not, for the user
};

// The sendmail to use. `setting` is the SysOp's choice (SLMAIL_SENDMAIL): a path, "none" for
// none, or empty to search: each directory of `search_path` (PATH; only full paths, so never
// the mail directory itself), then `standard_places` in order. A program found there is passed
// over, and told of, where the door would not start it (platform/program_search.h): another
// user's, or one that others could have changed.
struct SendmailChoice {
  enum class Kind { Found, None, Unusable } kind = Kind::None;
  std::string path;  // Found: the program; Unusable: the setting that named no program
  std::vector<std::string> passed_over;  // a line for each program passed over, and why
};
SendmailChoice find_sendmail(const std::string& setting, const std::string& search_path,
                             const std::vector<std::string>& standard_places);

// Runs `sendmail -t -i` directly (no shell), the message on its standard input through a pipe,
// and waits for it: ok when it exits with status 0. -i keeps a line of a lone "." from ending
// the message early. The message goes into the pipe with one write when it is short enough to
// be atomic, so that a hangup cannot leave sendmail half a notice.
Delivered send_with_sendmail(const std::string& sendmail, const std::string& message);

// Appends the entry to the mbox file, created (mode 0600) when missing, under an exclusive
// fcntl lock held for the write, with a blank line before the entry when the file does not end
// in one. The file is used only as the door uses a file it writes (platform/piped_program.h):
// another user's mailbox, or their link, is refused with the words of the refusal, and a lock
// someone holds is waited for a short time only.
Delivered append_to_mbox(const std::string& path, const std::string& entry);

}  // namespace vornak::slmail
