// The command line, the clock, and shell commands through the built-in command interpreter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"
#include "services/console.h"

namespace vornak {

// The command text: the arguments joined by single blanks, ended at the first CR or LF, cut to
// 126 characters, leading blanks dropped, a-z in capitals.
std::string command_text_from(const std::vector<std::string>& arguments);
std::string date_text(const LocalTime& t);  // MM-DD-YYYY
std::string time_text(const LocalTime& t);  // HH:MM:SS, rounded to the second (24:00:00 possible)

class System {
 public:
  struct Parts {
    Console& console;
    FileSystem& fs;
    Clock& clock;
    ProcessRunner& processes;
    SignalWatcher& signals;
    TerminalMode* terminal;  // the keyboard's terminal, or nullptr when input is redirected
  };
  // host_name: the caller's name as the host gave it besides the command line (a drop file),
  // already by the command text's rules.
  System(std::vector<std::string> arguments, Parts parts, std::string host_name = {});

  std::string COMMANDTEXT() const { return command_text_; }
  // The caller's name: the command text, or the host's name for the caller when that is empty.
  std::string caller_name() const { return command_text_.empty() ? host_name_ : command_text_; }
  std::string DATETEXT();
  std::string TIMETEXT();
  // Runs a command through the built-in interpreter: CD, DEL, or a program started directly.
  void RUNSHELL(std::string_view command);

 private:
  std::string command_text_;
  std::string host_name_;
  Parts parts_;
};

}  // namespace vornak
