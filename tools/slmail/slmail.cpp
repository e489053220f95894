/*
 * Turns a command line and a notice file into one mail message and delivers it. The message is
 * composed in full before any delivery starts, so a bad command line or notice leaves no trace in
 * sendmail or the mailbox. After that the choice of sendmail decides the path, and the mbox file
 * serves both as the normal destination where there is no sendmail and as the fallback when one
 * fails. The exit status tells these two uses apart.
 */
#include "tools/slmail/slmail.h"

#include "platform/file_reading.h"
#include "platform/file_system.h"
#include "tools/slmail/command_line.h"
#include "tools/slmail/delivery.h"
#include "tools/slmail/message.h"

namespace vornak::slmail {

namespace {

// 1 << 20 is 1,048,576 bytes; read_notice's error text says "1 MiB" in words, so the two must
// change together.
constexpr std::size_t kLargestNotice = 1 << 20;
constexpr const char* kDefaultMbox = "SLMAIL.MBOX";

constexpr const char* kHelp =
    "Usage: SLMAIL S MAIL -t RECIPIENT -f SENDER -s SUBJECT -x FILE [-c]\n"
    "Sends the text file FILE as a mail message: the command line that Vornak gives\n"
    "its mail tool. RECIPIENT, SENDER and SUBJECT may be several words each. The\n"
    "colour codes \\rd, \\ye and \\no are removed from the text, which is read as\n"
    "code page 437 and sent as UTF-8.\n"
    "\n"
    "A recipient or sender that holds '@' (sysop@example.org) or has the form\n"
    "\"Name <address>\" is a mail address; any other words are a person's name, and\n"
    "the message goes to (or comes from) the local user running SLMAIL.\n"
    "\n"
    "The message goes to `sendmail -t -i`, found on PATH, or as /usr/sbin/sendmail\n"
    "or /usr/lib/sendmail; it is never run through a shell. Where there is none, the\n"
    "message is appended to an mbox file, SLMAIL.MBOX in the current directory.\n"
    "\n"
    "Environment:\n"
    "  SLMAIL_SENDMAIL  the sendmail program to use, or \"none\" to use the mbox file\n"
    "  SLMAIL_MBOX      the mbox file, instead of SLMAIL.MBOX\n"
    "\n"
    "Exit status: 0 sent (or saved in the mbox file where there is no sendmail),\n"
    "1 not sent, 2 a bad command line or notice file.\n";

// An empty `error` is the mark of success; an empty `text` is not a failure, since a notice file
// may be empty.
struct NoticeText {
  std::string text;
  std::string error;
};

// The door names the file as DOS would: matched without regard to case.
NoticeText read_notice(FileSystem& fs, const std::string& name) {
  const WholeFile notice = read_whole_file(fs, existing_file(fs, name), kLargestNotice);
  if (notice.read.error.failed())
    return {"", "cannot read the notice file " + name + ": " + notice.read.error.text()};
  if (notice.larger) return {"", "the notice file " + name + " is larger than 1 MiB"};
  return {notice.bytes, ""};
}

}  // namespace

int run_slmail(const std::vector<std::string>& args, const Settings& settings, FileSystem& fs,
               std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kHelp;
    return kSent;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "slmail " << VORNAK_VERSION << "\n";
    return kSent;
  }

  MailRequest request;
  std::string message;
  // Taken once, so the Date header and the mbox separator show the same moment even when the entry
  // is written after a failed sendmail run.
  const Identity who = identity_at(settings.login, settings.now);
  // compose_message belongs inside the try as well: a malformed address is found only when the
  // headers are made, and it too raises UsageError.
  try {
    request = parse_command_line(args);
    NoticeText notice = read_notice(fs, request.notice_file);
    if (!notice.error.empty()) {
      err << "SLMAIL: " << notice.error << "\n";
      return kBadCommand;
    }
    message = compose_message(request, notice.text, who);
  } catch (const UsageError& e) {
    err << "SLMAIL: " << e.what() << "\n"
        << "Usage: SLMAIL S MAIL -t RECIPIENT -f SENDER -s SUBJECT -x FILE [-c]\n";
    return kBadCommand;
  }

  const std::string mbox = settings.mbox.empty() ? kDefaultMbox : settings.mbox;
  // `why` is either empty or a clause ending in "; ", put in front of the outcome:
  // "/usr/sbin/sendmail failed with exit status 75; " gives "SLMAIL: /usr/sbin/sendmail failed
  // with exit status 75; the notice is kept in SLMAIL.MBOX". With an empty `why`, a successful
  // save prints nothing.
  auto save_in_mbox = [&](const std::string& why) {
    const Delivered saved = append_to_mbox(mbox, mbox_entry(message, who));
    if (!saved.ok) {
      err << "SLMAIL: " << why << saved.error << "; the notice is lost\n";
      return false;
    }
    if (!why.empty()) err << "SLMAIL: " << why << "the notice is kept in " << mbox << "\n";
    return true;
  };

  const SendmailChoice choice =
      find_sendmail(settings.sendmail, settings.search_path, settings.standard_places);
  for (const std::string& line : choice.passed_over) err << "SLMAIL: " << line << "\n";
  switch (choice.kind) {
    // With no sendmail the mbox file is the intended destination, so saving there counts as sent.
    case SendmailChoice::Kind::None: return save_in_mbox("") ? kSent : kNotSent;
    case SendmailChoice::Kind::Unusable:
      // The result is not needed: the status is kNotSent whether or not the save works, because
      // the program the setting asked for was not used. The lambda has already told the user which
      // it was.
      save_in_mbox("SLMAIL_SENDMAIL names " + choice.path + ", which is no program; ");
      return kNotSent;
    case SendmailChoice::Kind::Found: break;
  }
  const Delivered sent = send_with_sendmail(choice.path, message);
  if (sent.ok) return kSent;
  // Keeps the notice but still reports kNotSent, so a caller can tell that sendmail did not accept
  // it.
  save_in_mbox(sent.error + "; ");
  return kNotSent;
}

}  // namespace vornak::slmail
