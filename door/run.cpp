#include "door/run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/drop_file.h"
#include "door/options.h"
#include "door/settings.h"
#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "platform/telnet_stream.h"
#include "platform/terminal_display.h"
#include "platform/terminal_mode.h"
#include "platform/waiter.h"
#include "services/console.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "services/system.h"
#include "services/textfile.h"

namespace vornak {

namespace {

// The terminal's size; a terminal that does not tell is taken as 80x25.
TerminalOptions terminal_options(int fd, bool utf8) {
  TerminalOptions options;
  options.utf8 = utf8;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    options.rows = size.ws_row;
    options.columns = size.ws_col;
  }
  return options;
}

// Gives the terminal back as the run found it (colours, automatic wrap, scrolling, the cursor) on
// every way out; after a hangup nothing more is sent.
class TerminalHandback {
 public:
  TerminalHandback(ByteSink& out, TerminalDisplay& display, SignalWatcher& signals)
      : out_(out), display_(display), signals_(signals) {
    out_.write(terminal_start_sequence());
  }
  ~TerminalHandback() {
    if (signals_.hung_up()) return;
    display_.hand_over();
    out_.write(terminal_end_sequence());
  }
  TerminalHandback(const TerminalHandback&) = delete;
  TerminalHandback& operator=(const TerminalHandback&) = delete;

 private:
  ByteSink& out_;
  TerminalDisplay& display_;
  SignalWatcher& signals_;
};

// The caller's name from the host's drop file, which counts only when the command line is empty.
std::string host_name(FileSystem& fs, const std::vector<std::string>& arguments,
                      const Settings& settings, std::vector<std::string>& complaints) {
  if (settings.drop_file.empty() || !command_text_from(arguments).empty()) return {};
  DropFileName found = read_drop_file(fs, settings.drop_file);
  if (!found.problem.empty())
    complaints.push_back(setting_complaint("VORNAK_DROPFILE", settings.drop_file, found.problem,
                                           "the caller's name is empty"));
  return found.name;
}

// The few words said outside a run; a stream that fails is left.
void say(int fd, std::string_view text) {
  [[maybe_unused]] const int error = write_all(fd, text);
}

// Each line on standard error, before the caller's screen starts.
void tell_sysop(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) say(STDERR_FILENO, line + "\n");
}

int run_door(const std::vector<std::string>& arguments, FileSystem& fs) {
  // A host may start the door with a standard stream closed. The first file or descriptor the
  // program opened would then take its place: keys read from the signal descriptor, the
  // caller's screen written into the answer log.
  if (!fill_closed_standard_descriptors()) return 255;
  // The process ends soon after this returns: a signal arriving then must not end it first.
  PosixSignals signals(PosixSignals::AtEnd::StayBlocked);
  PollWaiter waiter(signals.wake_fd());
  std::vector<std::string> complaints;
  // The run goes on, but a hangup is then noticed late.
  if (signals.setup_error() != 0)
    complaints.push_back(std::string("vornak: cannot set up the hangup signals: ") +
                         std::strerror(signals.setup_error()));
  const Environment environment = process_environment();
  const bool utf8 = locale_is_utf8(environment);
  const Settings settings = read_settings(environment, complaints);
  const std::string caller = host_name(fs, arguments, settings, complaints);
  tell_sysop(complaints);

  const bool input_is_terminal = isatty(STDIN_FILENO) == 1;
  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;

  // A stream socket is the caller's telnet connection, handed over by the host.
  const bool input_is_socket = !input_is_terminal && is_stream_socket(STDIN_FILENO);
  const bool output_is_socket = !output_is_terminal && is_stream_socket(STDOUT_FILENO);

  TerminalMode keyboard_mode(STDIN_FILENO);
  FdSink out(STDOUT_FILENO, waiter, signals);
  FdSource in(STDIN_FILENO, input_is_terminal, waiter, signals);
  TelnetSink telnet_out(out);
  TelnetSource telnet_in(in, signals);
  ByteSink& redirected_out = output_is_socket ? static_cast<ByteSink&>(telnet_out) : out;
  ByteSource& keys_in = input_is_socket ? static_cast<ByteSource&>(telnet_in) : in;

  std::optional<TerminalDisplay> display;
  std::optional<TerminalHandback> handback;
  if (output_is_terminal) {
    display.emplace(out, terminal_options(STDOUT_FILENO, utf8));
    handback.emplace(out, *display, signals);
  }
  Console console(display ? ConsoleOutput(*display) : ConsoleOutput(redirected_out));

  SystemClock clock;
  PosixProcessRunner processes(waiter, signals);
  TextFiles files(fs);
  Keyboard keyboard(keys_in, input_is_terminal, console, signals,
                    IdleLimit(settings.idle_limit, settings.idle_warning), utf8);
  PosixProgramSearch programs;
  System system(arguments,
                {console, fs, clock, processes, programs, signals,
                 input_is_terminal ? &keyboard_mode : nullptr, waiter},
                caller);
  Runtime rt({console, keyboard, files, system, signals, input_is_terminal && output_is_terminal});
  Door door(rt);

  int exit_code = 0;
  try {
    door.run();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (...) {
    // A fault of the program: what it wrote before still reaches the caller.
    try {
      console.present();
    } catch (...) {
    }
    throw;
  }
  console.present();
  return exit_code;
}

// What went wrong, in words, for a fault of the program itself: anything but the end of the
// program that reached the outermost guard.
std::string fault_text(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const Jump& jump) {
    return std::string("a jump to ") + label_name(jump.label) + " outside the flow";
  } catch (const Retry&) {
    return "a retry outside a handler";
  } catch (const BreakKey&) {
    return "a break outside a statement";
  } catch (const Hangup&) {
    return "a hangup outside a statement";
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, FileSystem& fs) {
  // An option is answered before anything else: no file, terminal or signal is touched.
  if (const std::optional<OptionReply> reply = option_reply(arguments)) {
    say(STDOUT_FILENO, reply->out);
    say(STDERR_FILENO, reply->err);
    return reply->exit_code;
  }
  std::exception_ptr fault;
  try {
    return run_door(arguments, fs);
  } catch (...) {
    fault = std::current_exception();
  }
  // The terminal has been given back by now, so the words show on a sane screen.
  say(STDERR_FILENO, "vornak: internal error: " + fault_text(fault) + "\n");
  return 255;
}

int run_program(const std::vector<std::string>& arguments) {
  PosixFileSystem fs;
  return run_program(arguments, fs);
}

}  // namespace vornak
