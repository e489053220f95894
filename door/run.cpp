#include "door/run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>

#include "door/door.h"
#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal_display.h"
#include "platform/terminal_mode.h"
#include "services/console.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "services/system.h"
#include "services/textfile.h"

namespace vornak {

namespace {

// The terminal's size; a terminal that does not tell is taken as 80x25.
TerminalOptions terminal_options(int fd) {
  TerminalOptions options;
  options.utf8 = locale_is_utf8();
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    options.rows = size.ws_row;
    options.columns = size.ws_col;
  }
  return options;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments) {
  PosixSignals signals;
  const bool input_is_terminal = isatty(STDIN_FILENO) == 1;
  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;

  TerminalMode keyboard_mode(STDIN_FILENO);
  FdSink out(STDOUT_FILENO, signals);
  FdSource in(STDIN_FILENO, input_is_terminal, signals);

  std::optional<TerminalDisplay> display;
  if (output_is_terminal) {
    display.emplace(out, terminal_options(STDOUT_FILENO));
    out.write(terminal_start_sequence());
  }
  Console console(display ? ConsoleOutput(*display) : ConsoleOutput(out));

  PosixFileSystem fs;
  SystemClock clock;
  PosixProcessRunner processes;
  TextFiles files(fs);
  Keyboard keyboard(in, input_is_terminal, console, signals);
  System system(arguments, {console, fs, clock, processes, signals,
                            input_is_terminal ? &keyboard_mode : nullptr});
  Runtime rt({console, keyboard, files, system, signals, input_is_terminal && output_is_terminal});
  Door door(rt);

  int exit_code = 255;
  try {
    door.run();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (const std::exception&) {
    // A fault of the program itself: still give the terminal back below.
  }
  console.present();
  if (output_is_terminal && signals.take() != Signal::Hangup) out.write(terminal_end_sequence());
  return exit_code;
}

}  // namespace vornak
