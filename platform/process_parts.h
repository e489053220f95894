// Everything of the system that a run uses, in one struct, and the real set built from the
// process: its standard streams and what they are, the environment, files, signals, the one
// wait, the clock and the programs it may start. Nothing above the platform reads the system
// except through these.
#pragma once

#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_error.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"
#include "platform/waiter.h"

namespace vornak {

// What the caller's input and output (the standard streams, or the connection the host named)
// were at start-up.
struct StreamKinds {
  // The caller is at the other end, a terminal's or a connection's (see caller_is_at()): the
  // caller types at a keyboard and sees a screen, and the end is the caller hanging up.
  bool input_is_keyboard = false;
  bool output_is_screen = false;
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  bool input_is_socket = false;  // a stream socket: the caller's telnet connection
  bool output_is_socket = false;
  FdKind input = FdKind::Other;  // what each stream is, as its reader and writer need it
  FdKind output = FdKind::Other;
};

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

struct ProcessParts {
  StreamKinds streams;
  TerminalSize output_size;  // the output terminal's; 25x80 when it does not tell
  const Environment& environment;
  FileError signal_setup_error;  // of the signals' set-up; none when it was made
  ByteSource& input;             // standard input, or the connection the host named
  ByteSink& output;              // standard output, or that connection
  // The input when it is a socket, written to (for telnet's answers); else a sink that takes
  // nothing.
  ByteSink& input_connection;
  ByteSink& error;    // the few words outside a run; a stream that fails is left
  Platform platform;  // what the services stand on
};

// One standard stream written in blocking writes, retried after signals: for the few words
// said outside a caller's connection.
class StandardStreamSink : public ByteSink {
 public:
  enum class Stream { Output, Error };
  explicit StandardStreamSink(Stream stream) : stream_(stream) {}
  bool write(std::string_view bytes) override;

 private:
  Stream stream_;
};

// The real parts of this process, on this file system (the process's own, or a test's that
// fails where it wants). Its standard descriptors must all be open (see
// fill_closed_standard_descriptors). The signals stay blocked once it ends: the process ends
// soon after, and a signal arriving then must not end it first.
class PosixProcess {
 public:
  // connection: the descriptor of the caller's connection, for input and output in place of
  // standard input and output (a socket the host names in its drop file; see
  // connection_problem()); nullopt: standard input and output.
  explicit PosixProcess(FileSystem& fs, std::optional<int> connection = std::nullopt);
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  ProcessParts& parts() { return parts_; }

 private:
  static StreamKinds stream_kinds(int input, int output);
  Environment environment_ = process_environment();
  PosixSignals signals_{PosixSignals::AtEnd::StayBlocked};
  PollWaiter waiter_{signals_.wake_fd()};
  int input_fd_, output_fd_;
  StreamKinds streams_ = stream_kinds(input_fd_, output_fd_);
  TerminalMode keyboard_mode_;
  FdSink out_;
  FdSource in_;
  FdSink in_connection_;
  StandardStreamSink err_{StandardStreamSink::Stream::Error};
  // A program refused its start is told the moment it happens.
  void tell_refusal(const std::string& line);
  SystemClock clock_;
  // A program may read a terminal lent to it, never a connection or redirected input.
  PosixProcessRunner processes_{waiter_, signals_,
                                streams_.input_is_terminal ? PosixProcessRunner::Input::Shared
                                                           : PosixProcessRunner::Input::Nothing};
  PosixProgramSearch programs_{[this](const std::string& line) { tell_refusal(line); },
                               environment_};
  ProcessParts parts_;
};

}  // namespace vornak
