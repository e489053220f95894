#include "door/run.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/host_start.h"
#include "door/options.h"
#include "door/wiring.h"
#include "platform/caller_connection.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_display.h"
#include "services/console.h"
#include "services/runtime.h"

namespace vornak {

namespace {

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
    display_.hand_back();
    out_.wait_until_taken();
  }
  TerminalHandback(const TerminalHandback&) = delete;
  TerminalHandback& operator=(const TerminalHandback&) = delete;

 private:
  ByteSink& out_;
  TerminalDisplay& display_;
  SignalWatcher& signals_;
};

// Each line on standard error, before the caller's screen starts.
void tell_sysop(ByteSink& error, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) error.write(line + "\n");
}

// The keyboard's terminal in raw mode for the run, as found again after it.
class RawKeyboard {
 public:
  explicit RawKeyboard(TerminalMode* mode) : mode_(mode) {
    if (mode_) mode_->resume();
  }
  ~RawKeyboard() {
    if (mode_) mode_->suspend();
  }
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

 private:
  TerminalMode* mode_;
};

int run_door(const std::vector<std::string>& arguments, ProcessParts& process,
             const HostStart& host) {
  std::vector<std::string> complaints;
  // The run goes on, but a hangup is then noticed late.
  if (process.signal_setup_error.failed())
    complaints.push_back("vornak: cannot set up the hangup signals: " +
                         process.signal_setup_error.text());
  complaints.insert(complaints.end(), host.complaints.begin(), host.complaints.end());
  tell_sysop(process.error, complaints);
  const bool utf8 = locale_is_utf8(process.environment);
  const Settings& settings = host.settings;
  process.output.limit_stall(settings.idle_limit);

  CallerConnection caller_side(process, settings.socket);
  // The telnet session's opening comes before any byte of the screen.
  caller_side.open();
  RawKeyboard raw_keyboard(process.platform.keyboard_mode);

  // Made on the heap and only for a screen: a run without one touches none of its 4 KiB.
  std::unique_ptr<TerminalDisplay> display;
  std::optional<TerminalHandback> handback;
  if (caller_side.output_is_screen()) {
    display =
        std::make_unique<TerminalDisplay>(caller_side.output(), caller_side.terminal_options(utf8));
    handback.emplace(caller_side.output(), *display, process.platform.signals);
    caller_side.on_window_size(
        [&display](WindowSize size) { display->resize(size.rows, size.columns); });
  }
  Services services(
      {.platform = process.platform,
       .output = display ? ConsoleOutput(*display) : ConsoleOutput(caller_side.output()),
       .keys = caller_side.input(),
       .caller_at_keyboard = caller_side.input_is_keyboard(),
       .stops_wait_for_a_key = caller_side.input_is_keyboard() && caller_side.output_is_screen(),
       .idle = IdleLimit(settings.idle_limit, settings.idle_warning),
       .utf8_keys = utf8,
       .tell_sysop = [&error = process.error](
                         const std::string& line) { error.write("vornak: " + line + "\n"); }},
      arguments);
  Door door(services.rt, host.caller);

  // What is left of the closing screen (the flow's own end has drawn it), the caller's cursor
  // given back with it.
  auto present_the_end = [&] {
    services.console.set_cursor_shape(CursorShape::Own);
    services.console.present();
  };
  int exit_code = 0;
  try {
    exit_code = door.run();
  } catch (...) {
    // A fault of the program: what it wrote before still reaches the caller.
    try {
      present_the_end();
    } catch (...) {
    }
    throw;
  }
  present_the_end();
  return exit_code;
}

// What went wrong, in words, for a fault of the program itself: anything that reached the
// outermost guard.
std::string fault_text(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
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
  std::exception_ptr fault;
  try {
    // The drop file may name the caller's connection, so it is read before the process's parts
    // are made on it.
    const HostStart host = read_host_start(arguments, process_environment(), fs);
    PosixProcess process(fs, host.connection);
    return run_door(arguments, process.parts(), host);
  } catch (...) {
    fault = std::current_exception();
  }
  // The terminal has been given back by now, so the words show on a sane screen.
  StandardStreamSink(StandardStreamSink::Stream::Error)
      .write("vornak: internal error: " + fault_text(fault) + "\n");
  return 255;
}

int run_program(const std::vector<std::string>& arguments) {
  // An option is answered before anything else: no file, terminal or signal is touched.
  if (const std::optional<OptionReply> reply = option_reply(arguments)) {
    StandardStreamSink(StandardStreamSink::Stream::Output).write(reply->out);
    StandardStreamSink(StandardStreamSink::Stream::Error).write(reply->err);
    return reply->exit_code;
  }
  // A host may start the door with a standard stream closed. The first file or descriptor the
  // program opened would then take its place: keys read from the signal descriptor, the
  // caller's screen written into the answer log.
  if (!fill_closed_standard_descriptors()) return 255;
  // Whatever else the host left open is for none of the programs the door starts: a mail tool's
  // background child would hold the caller's line open after the call, or the host's listener.
  close_inherited_descriptors_on_exec();
  StandardStreamSink error(StandardStreamSink::Stream::Error);
  // An open refused for a symbolic link is told the moment it happens.
  PosixFileSystem fs([&error](const std::string& line) { error.write("vornak: " + line + "\n"); });
  return run_program(arguments, fs);
}

}  // namespace vornak
