// The command interpreter RUNSHELL hands its commands to. It runs in the program's own process,
// so a CD changes the program's current directory. It knows CD (CHDIR), DEL (ERASE) and the
// running of a program, which it starts directly, never through a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "services/console.h"

namespace vornak {

class Interpreter {
 public:
  Interpreter(const Platform& platform, Console& console)
      : platform_(platform), console_(console) {}

  // Carries out one command; the console must be brought up to date (presented) before. Its
  // messages ("Invalid directory", "File not found", "Access denied", "Bad command or file
  // name") go through the console, each on its own line; a program's output reaches the screen
  // or the redirected output. An empty command does nothing. Raises OutOfMemory when the system
  // cannot start a program at all.
  void run(std::string_view command);

 private:
  void change_directory(std::string_view argument);
  void erase(std::string_view argument);
  void start_program(std::string_view name, std::string_view arguments);
  std::optional<std::string> find_program(std::string_view name);
  void show_output(std::string_view bytes);
  void say(std::string_view message);

  Platform platform_;
  Console& console_;
};

}  // namespace vornak
