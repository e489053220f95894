/*
 * Answers a command line that begins with two hyphens with ready text and an exit code, and prints
 * nothing itself. The tests run on the joined text in capitals, so --Help matches, while --help
 * followed by another word does not and gets the error reply. Any other command line, an empty one
 * included, yields nullopt.
 */
#include "door/options.h"

#include "services/system.h"

namespace vornak {

namespace {

constexpr const char* kUsage =
    "Usage: vornak [NAME...]   a door run for the new caller NAME, as the BBS starts it\n"
    "       vornak -MC         write the configuration, CONFIG.VNK\n"
    "       vornak -MQ         replace the questions, QUESTION.DAT\n"
    "       vornak -MS         show and replace the introductory text, STRINGS.VNK\n"
    "       vornak --help      this text\n"
    "       vornak --version   the version\n"
    "Every file is in the current directory. Exit status: 0 after an ordinary end, the\n"
    "break key or a hangup; 255 after a run-time error. See vornak(1).\n";

}  // namespace

std::optional<OptionReply> option_reply(const std::vector<std::string>& arguments) {
  // The same command text the switches are matched in: joined, leading blanks dropped, capitals.
  const std::string text = command_text_from(arguments);
  if (text.rfind("--", 0) != 0) return std::nullopt;
  if (text == "--HELP") return OptionReply{0, kUsage, ""};
  if (text == "--VERSION") return OptionReply{0, "vornak " VORNAK_VERSION "\n", ""};
  // The arguments as typed, not in capitals, joined by single blanks: --Foo and bar are reported
  // as --Foo bar.
  std::string words;
  for (const std::string& argument : arguments) words += (words.empty() ? "" : " ") + argument;
  return OptionReply{2, "",
                     "vornak: " + words +
                         ": no caller's name starts with two hyphens, and no option is "
                         "named so; vornak --help tells the usage\n"};
}

}  // namespace vornak
