#include "services/interpreter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/file_error.h"
#include "services/errors.h"

namespace vornak {

namespace {

constexpr std::string_view kBadCommand = "Bad command or file name";

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_at_blanks(std::string_view s) {
  std::vector<std::string> words;
  for (;;) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty()) return words;
    const std::size_t end = std::min(s.find(' '), s.size());
    words.emplace_back(s.substr(0, end));
    s.remove_prefix(end);
  }
}

enum class Builtin { None, ChangeDirectory, Erase };

struct BuiltinName {
  std::string_view name;
  Builtin builtin;
};
constexpr BuiltinName kBuiltins[] = {
    {"CD", Builtin::ChangeDirectory},
    {"CHDIR", Builtin::ChangeDirectory},
    {"DEL", Builtin::Erase},
    {"ERASE", Builtin::Erase},
};

// Which built-in the command starts with, and the text after its name. As with DOS, a path may
// follow the name directly ("CD..", "CD\BBS").
std::pair<Builtin, std::string_view> builtin_of(std::string_view command) {
  for (const BuiltinName& b : kBuiltins) {
    if (command.size() < b.name.size() ||
        !equal_ignoring_ascii_case(command.substr(0, b.name.size()), b.name))
      continue;
    const std::string_view rest = command.substr(b.name.size());
    if (rest.empty() || rest.front() == ' ' || rest.front() == '\\' || rest.front() == '/' ||
        rest.front() == '.')
      return {b.builtin, rest};
  }
  return {Builtin::None, command};
}

bool is_drive_alone(std::string_view s) {
  return equal_ignoring_ascii_case(s, "C:");
}

// What CD and DEL say when their name leads to nothing: a drive other than C: is invalid, and
// otherwise `missing` (a path that breaks off, or no such entry). Empty when the name is there.
std::string_view why_not_there(const DosName& target, std::string_view missing) {
  if (target.status == DosName::Status::BadDrive) return "Invalid drive";
  if (target.status != DosName::Status::Ok || !target.exists) return missing;
  return {};
}

}  // namespace

void Interpreter::run(std::string_view command) {
  command = trim_blanks(command);
  if (command.empty()) return;

  const auto [builtin, rest] = builtin_of(command);
  switch (builtin) {
    case Builtin::ChangeDirectory: change_directory(trim_blanks(rest)); break;
    case Builtin::Erase: erase(trim_blanks(rest)); break;
    case Builtin::None: {
      const std::size_t end = std::min(command.find(' '), command.size());
      start_program(command.substr(0, end), command.substr(end));
      break;
    }
  }

  // The cursor stays where the command left it, but never on the line below the text window.
  if (!console_.redirected() && console_.frame().cursor_row == 25) console_.line_break();
  console_.present();
}

void Interpreter::say(std::string_view message) {
  console_.write(message);
  console_.line_break();
}

void Interpreter::change_directory(std::string_view argument) {
  if (argument.empty() || is_drive_alone(argument)) {
    const FileResult<std::string> cwd = platform_.fs.getcwd();
    say(cwd.ok() ? dos_full_name(cwd.value) : "Invalid directory");
    return;
  }
  const DosName target = resolve_dos_name(platform_.fs, argument);
  if (const std::string_view why = why_not_there(target, "Invalid directory"); !why.empty()) {
    say(why);
    return;
  }
  if (!target.info.is_directory || !platform_.fs.chdir(target.path).ok()) say("Invalid directory");
}

void Interpreter::erase(std::string_view argument) {
  if (argument.empty()) {
    say("Required parameter missing");
    return;
  }
  const DosName target = resolve_dos_name(platform_.fs, argument);
  if (const std::string_view why = why_not_there(target, "File not found"); !why.empty()) {
    say(why);
    return;
  }
  if (target.info.is_directory) {
    say("File not found");
    return;
  }
  // A file without any write bit is read-only as DOS knew it; root could unlink it, DOS could not.
  if (target.info.read_only) {
    say("Access denied");
    return;
  }
  const FileResult<int> removed = platform_.fs.unlink(target.path);
  if (!removed.ok())
    say(removed.error.fault() == FileFault::Missing ? "File not found" : "Access denied");
}

std::optional<std::string> Interpreter::find_program(std::string_view name) {
  // A program that others could have changed is told and passed over, as if it were not there.
  const auto startable = [&](const std::string& path) {
    return platform_.programs.is_executable(path) && platform_.programs.may_start(path);
  };
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    const DosName target = resolve_dos_name(platform_.fs, name);
    if (target.status == DosName::Status::Ok && target.exists && startable(target.path))
      return target.path;
    return std::nullopt;
  }

  auto find_in = [&](const std::string& directory) -> std::optional<std::string> {
    const std::string exact = directory + "/" + std::string(name);
    if (startable(exact)) return exact;
    const FileResult<std::vector<std::string>> entries = platform_.fs.list(directory);
    if (!entries.ok()) return std::nullopt;
    for (const std::string& entry : entries.value) {
      if (entry == name || !equal_ignoring_ascii_case(entry, name)) continue;
      std::string path = directory + "/" + entry;
      if (startable(path)) return path;
    }
    return std::nullopt;
  };

  // The current directory is the file system's, which a test may keep apart from the process's.
  const FileResult<std::string> here = platform_.fs.getcwd();
  if (here.ok())
    if (auto found = find_in(here.value)) return found;
  const std::string search_path = platform_.programs.search_path();
  std::string_view dirs = search_path;
  while (!dirs.empty()) {
    const std::size_t end = std::min(dirs.find(':'), dirs.size());
    const std::string_view dir = dirs.substr(0, end);
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
    // An empty or relative entry would lead wherever the current directory is (the mail
    // directory, which others may write to): only full paths are searched.
    if (dir.empty() || dir.front() != '/') continue;
    if (auto found = find_in(std::string(dir))) return found;
  }
  return std::nullopt;
}

void Interpreter::start_program(std::string_view name, std::string_view arguments) {
  const std::optional<std::string> path = find_program(name);
  if (!path) {
    say(kBadCommand);
    return;
  }
  std::vector<std::string> argv{std::string(name)};
  for (std::string& word : split_at_blanks(arguments)) argv.push_back(std::move(word));

  // The program gets the terminal as it was handed to the door; a break it receives is its
  // own business.
  struct TerminalLoan {
    TerminalMode* terminal;
    SignalWatcher& signals;
    explicit TerminalLoan(TerminalMode* t, SignalWatcher& s) : terminal(t), signals(s) {
      if (terminal && terminal->is_terminal()) terminal->suspend();
    }
    ~TerminalLoan() {
      if (terminal && terminal->is_terminal()) terminal->resume();
      signals.forget_break();
    }
  };

  ProcessRunner::Outcome outcome = ProcessRunner::Outcome::Ran;
  console_.hand_over_display();
  {
    TerminalLoan loan(platform_.keyboard_mode, platform_.signals);
    // Its output comes through the door, so that nothing it leaves behind can write to the
    // caller once the door has ended.
    const ProcessRunner::OutputHandler to_caller = [this](std::string_view bytes) {
      if (console_.redirected()) {
        console_.pass_through(bytes);
        return;
      }
      show_output(bytes);
      console_.present();
    };
    // It starts where the file system's current directory is, which a test may keep apart
    // from the process's.
    const FileResult<std::string> here = platform_.fs.getcwd();
    outcome = platform_.processes.run(*path, argv, here.ok() ? here.value : "", &to_caller);
    // A terminal lent to the program echoed whatever was typed to it meanwhile.
    if (platform_.keyboard_mode && platform_.keyboard_mode->is_terminal())
      console_.invalidate_display();
  }

  switch (outcome) {
    case ProcessRunner::Outcome::Ran: break;
    case ProcessRunner::Outcome::NoMemory: raise(ErrorCode::OutOfMemory);
    case ProcessRunner::Outcome::CannotStart: say(kBadCommand); break;
  }
}

// A program's output as the DOS console shows it: CR to column 1, LF down a row in the same
// column (scrolling the text window at its bottom), BS one left, BEL a beep, TAB to the next
// stop; every other byte by the console's own character rules.
void Interpreter::show_output(std::string_view bytes) {
  std::size_t plain_start = 0;
  auto flush_plain = [&](std::size_t end) {
    if (end > plain_start) console_.write_screen(bytes.substr(plain_start, end - plain_start));
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n' && c != '\b' && c != '\a' && c != '\t') continue;
    flush_plain(i);
    plain_start = i + 1;
    const int row = console_.frame().cursor_row;
    const int column = console_.frame().cursor_column;
    switch (c) {
      case '\r': console_.set_cursor(row, 1); break;
      case '\n':
        if (row >= Frame::kWindowRows) {
          console_.line_break();  // scrolls the text window
          console_.set_cursor(Frame::kWindowRows, column);
        } else {
          console_.set_cursor(row + 1, column);
        }
        break;
      case '\b':
        if (column > 1) console_.set_cursor(row, column - 1);
        break;
      case '\a': console_.beep(); break;
      case '\t': console_.write_screen("\t"); break;
    }
  }
  flush_plain(bytes.size());
}

}  // namespace vornak
