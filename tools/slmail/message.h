// The new-user notice as a mail message: headers from the command line, the body from the
// notice file. Everything here is text in, text out; lines end in LF, as sendmail and mbox
// files expect on Linux.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "tools/slmail/command_line.h"

namespace vornak::slmail {

struct Identity {
  std::string login;          // the local user: where mail without an address goes and comes from
  std::string date;           // the Date header's value: "Wed, 14 Jun 1995 21:03:44 +0200"
  std::string envelope_date;  // the mbox separator's date: "Wed Jun 14 21:03:44 1995"
};

// The two dates of `when` in local time.
Identity identity_at(std::string login, std::time_t when);

// The host's colour codes "\rd", "\ye" and "\no" removed, in one pass from the left.
std::string without_colour_codes(std::string_view text);

// The notice file (CP437 text from a DOS host) as a UTF-8 mail body: a final run of Ctrl-Z
// bytes (a DOS end mark and its padding) is not part of it, colour codes are removed, CR LF, a lone
// CR and LF all end a line, printable ASCII and tabs stay, every other byte becomes its CP437
// glyph, and lines longer than 998 bytes are broken. Ends with a line end unless empty.
std::string notice_body(std::string_view notice);

// A From or To header's value for the words of the command line. Control bytes count as
// blanks. Text with '<' must be "Name <address>" and text without a blank that holds '@' is an
// address; both are used as given (the address checked). Anything else is the name of a person
// on the board, shown as the display name of `login`; empty text is `login` alone. A name
// outside printable ASCII is encoded as RFC 2047 UTF-8 words. Raises UsageError for a malformed
// address.
std::string mailbox(std::string_view words, const std::string& login);

// The whole message: From, To, Subject, Date and MIME headers, a blank line, the body.
std::string compose_message(const MailRequest& request, std::string_view notice,
                            const Identity& who);

// The message as one entry of an mbox file: the "From " separator line, the message with its
// lines that begin with "From " (after any '>') quoted by one more '>', and a blank line.
std::string mbox_entry(std::string_view message, const Identity& who);

}  // namespace vornak::slmail
