/*
 * Sorts the argument words into lists in one pass, then joins the lists into a MailRequest.
 * Ordinary words go to the list that `current` points to: the command's at first, then that of the
 * latest option with a value. The checks on the command and on -x wait until the pass is over.
 * What does not fit raises UsageError, so no half-filled request is returned.
 */
#include "tools/slmail/command_line.h"

#include <optional>

#include "platform/ascii.h"

namespace vornak::slmail {

namespace {

// Other words with a dash stay values: "-5", "-" and "-tx" do not match, so a subject may hold
// them.
bool is_option(const std::string& word) {
  return word.size() == 2 && word[0] == '-' && is_ascii_letter(word[1]);
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

MailRequest parse_command_line(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  std::optional<std::vector<std::string>> values[4];  // -t, -f, -s, -x
  bool seen_c = false;
  std::vector<std::string>* current = &command;
  char current_option = 0;

  for (const std::string& word : args) {
    if (word.size() > 2 && word.compare(0, 2, "--") == 0)
      throw UsageError("unknown option " + word);
    if (!is_option(word)) {
      if (current_option == 'c')
        throw UsageError("-c takes no value, but \"" + word + "\" follows it");
      current->push_back(word);
      continue;
    }
    const char letter = ascii_lower(word[1]);
    const std::string known = "tfsx";
    const std::size_t slot = known.find(letter);
    if (letter == 'c') {
      if (seen_c) throw UsageError("-c is given twice");
      seen_c = true;
      // No list takes words after -c; the test of current_option above throws before this null
      // pointer could be used.
      current = nullptr;
      current_option = 'c';
      continue;
    }
    if (slot == std::string::npos) throw UsageError("unknown option " + word);
    if (values[slot]) throw UsageError(std::string("-") + letter + " is given twice");
    // Makes an empty list at once, so that "-t -t" is caught as a repeat and "-t -f Sam" gives an
    // empty recipient.
    values[slot].emplace();
    current = &*values[slot];
    current_option = letter;
  }

  if (!command.empty() && !equal_ignoring_ascii_case(joined(command), "S MAIL"))
    throw UsageError("unknown command \"" + joined(command) +
                     "\" (the only command is S MAIL, to send a message)");
  if (!values[3] || values[3]->empty()) throw UsageError("no notice file: -x FILE is missing");

  MailRequest request;
  if (values[0]) request.recipient = joined(*values[0]);
  if (values[1]) request.sender = joined(*values[1]);
  if (values[2]) request.subject = joined(*values[2]);
  request.notice_file = joined(*values[3]);
  return request;
}

}  // namespace vornak::slmail
