/*
 * Finds a sendmail program and hands it a message, or appends an entry to an mbox file. The search
 * yields a SendmailChoice that the caller acts on; the two delivery functions turn the step at
 * which a run or an append ended into a Delivered whose error is a clause without a full stop,
 * ready to be joined to other text.
 */
#include "tools/slmail/delivery.h"

#include "platform/piped_program.h"
#include "platform/process.h"
#include "platform/program_search.h"

namespace vornak::slmail {

namespace {

std::string system_error(const std::string& what, const FileError& error) {
  return what + ": " + error.text();
}

}  // namespace

SendmailChoice find_sendmail(const std::string& setting, const std::string& search_path,
                             const std::vector<std::string>& standard_places) {
  // An explicit setting is final: a path that is not executable gives Unusable and does not fall
  // back to the search. Only searched programs go through program_distrust.
  if (setting == "none") return {SendmailChoice::Kind::None, "", {}};
  if (!setting.empty()) {
    if (is_executable_file(setting)) return {SendmailChoice::Kind::Found, setting, {}};
    return {SendmailChoice::Kind::Unusable, setting, {}};
  }
  SendmailChoice choice;
  const auto usable = [&](const std::string& path) {
    if (!is_executable_file(path)) return false;
    const std::string why = program_distrust(path);
    if (why.empty()) return true;
    choice.passed_over.push_back("not starting " + path + ": " + why);
    return false;
  };
  const auto found = [&](const std::string& path) {
    choice.kind = SendmailChoice::Kind::Found;
    choice.path = path;
    return choice;
  };
  // With "/usr/bin:/bin" (13 characters) the pieces start at 0 and 9; the last sets start to 14,
  // which ends the loop. Empty and relative entries are skipped.
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string directory = search_path.substr(start, end - start);
    if (!directory.empty() && directory.front() == '/' && usable(directory + "/sendmail"))
      return found(directory + "/sendmail");
    start = end + 1;
  }
  for (const std::string& place : standard_places)
    if (usable(place)) return found(place);
  // Kind is still None here, but the choice carries the reasons collected in passed_over.
  return choice;
}

Delivered send_with_sendmail(const std::string& sendmail, const std::string& message) {
  const PipedRun run = run_with_input(sendmail, {sendmail, "-t", "-i"}, message);
  switch (run.step) {
    case PipedRun::Step::NoPipe: return {false, system_error("cannot make a pipe", run.error)};
    case PipedRun::Step::NotStarted:
      return {false, system_error("cannot start " + sendmail, run.error)};
    case PipedRun::Step::Lost: return {false, system_error("lost " + sendmail, run.error)};
    case PipedRun::Step::Ended: break;
  }
  // The exit is judged before the write error, so a program that quits without reading its input
  // is reported by its own status. Status 0 with an incomplete write still counts as a failure.
  if (run.signal != 0)
    return {false, sendmail + " was killed by signal " + std::to_string(run.signal)};
  if (run.exit_status != 0)
    return {false, sendmail + " failed with exit status " + std::to_string(run.exit_status)};
  if (run.write_error.failed())
    return {false, system_error(sendmail + " did not take the whole message", run.write_error)};
  return {true, ""};
}

Delivered append_to_mbox(const std::string& path, const std::string& entry) {
  const PrivateAppend appended = append_privately(path, [&](bool empty, std::string_view end) {
    // Every "From " separator but the first needs an empty line before it.
    std::string text;
    // A file ending in "text" gets two line ends, "text\n" gets one, "text\n\n" none. end[0] is
    // taken as the byte before the last, so `end` must hold no more than the last two bytes.
    if (!empty) {
      if (end.empty() || end.back() != '\n') {
        text = "\n\n";
      } else if (end.size() < 2 || end[0] != '\n') {
        text = "\n";
      }
    }
    return text + entry;
  });
  switch (appended.step) {
    case PrivateAppend::Step::Done: return {true, ""};
    case PrivateAppend::Step::Open:
      return {false, system_error("cannot open the mailbox " + path, appended.error)};
    case PrivateAppend::Step::Refused: return {false, "the mailbox " + appended.refusal};
    case PrivateAppend::Step::Held:
      return {false, "cannot lock the mailbox " + path + ": another process held its lock for " +
                         std::to_string(kPrivateAppendLockSeconds) + " seconds"};
    case PrivateAppend::Step::Lock:
      return {false, system_error("cannot lock the mailbox " + path, appended.error)};
    case PrivateAppend::Step::Write: break;
  }
  return {false, system_error("cannot write the mailbox " + path, appended.error)};
}

}  // namespace vornak::slmail
