// The command line the door gives its mail tool:
//   SLMAIL S MAIL -t RECIPIENT -f SENDER -s SUBJECT -x NOTICEFILE -c
// Each value is every word up to the next option, so a recipient or a subject may be several
// words ("-t Sam SysOp", "-s NEW USER NOTICE").
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vornak::slmail {

struct MailRequest {
  std::string recipient;    // -t, the words joined with one blank; may be empty
  std::string sender;       // -f
  std::string subject;      // -s
  std::string notice_file;  // -x, never empty
};

// A command line that cannot be followed; what() says why, for the user.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program's name. The words before the first option must be
// "S MAIL" (send mail, in any case) or nothing; an option is "-" and one letter, of which -t, -f,
// -s, -x (each with a value) and -c (none, accepted and ignored) are known, in either case. Raises
// UsageError for anything else: an unknown option, an option given twice, a missing -x.
MailRequest parse_command_line(const std::vector<std::string>& args);

}  // namespace vornak::slmail
