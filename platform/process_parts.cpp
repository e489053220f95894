#include "platform/process_parts.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/telnet_stream.h"

namespace vornak {

namespace {

// The terminal's size; a terminal that does not tell is taken as 80x25.
TerminalSize terminal_size(int fd) {
  TerminalSize size;
  winsize told{};
  if (ioctl(fd, TIOCGWINSZ, &told) == 0 && told.ws_row > 0 && told.ws_col > 0) {
    size.rows = told.ws_row;
    size.columns = told.ws_col;
  }
  return size;
}

}  // namespace

void PosixProcess::tell_refusal(const std::string& line) {
  err_.write("vornak: " + line + "\n");
}

bool StandardStreamSink::write(std::string_view bytes) {
  return !write_all(stream_ == Stream::Output ? STDOUT_FILENO : STDERR_FILENO, bytes).failed();
}

StreamKinds PosixProcess::stream_kinds(int input, int output) {
  // Asked once for each stream; its reader, its writer and the terminal mode are told.
  StreamKinds kinds;
  kinds.input = fd_kind(input);
  kinds.output = fd_kind(output);
  kinds.input_is_keyboard = caller_is_at(input, kinds.input);
  kinds.output_is_screen = caller_is_at(output, kinds.output);
  kinds.input_is_terminal = kinds.input == FdKind::Terminal;
  kinds.output_is_terminal = kinds.output == FdKind::Terminal;
  kinds.input_is_socket = kinds.input_is_keyboard && kinds.input == FdKind::Socket;
  kinds.output_is_socket = kinds.output_is_screen && kinds.output == FdKind::Socket;
  return kinds;
}

PosixProcess::PosixProcess(FileSystem& fs, std::optional<int> connection)
    : input_fd_(connection.value_or(STDIN_FILENO)),
      output_fd_(connection.value_or(STDOUT_FILENO)),
      keyboard_mode_(input_fd_, TerminalMode::Start::AsFound, streams_.input_is_terminal),
      out_(output_fd_, streams_.output, waiter_, signals_),
      // A connection that ends is the caller gone, as a terminal that closes.
      in_(input_fd_, streams_.input, streams_.input_is_keyboard, waiter_, signals_),
      // For a pipe, a writer of the program's own would keep its end from ever coming.
      in_connection_(streams_.input_is_socket ? input_fd_ : -1,
                     streams_.input_is_socket ? FdKind::Socket : FdKind::Other, waiter_, signals_),
      parts_{streams_,
             streams_.output_is_terminal ? terminal_size(output_fd_) : TerminalSize{},
             environment_,
             signals_.setup_error(),
             in_,
             out_,
             in_connection_,
             err_,
             {fs, clock_, signals_, waiter_, processes_, programs_,
              streams_.input_is_terminal ? &keyboard_mode_ : nullptr}} {
  // A terminal that closes or a connection that ends is heard in every wait, whether or not a
  // signal comes with it.
  waiter_.hear_caller_leave(signals_, input_fd_, streams_.input_is_keyboard);
  waiter_.hear_caller_leave(signals_, output_fd_, streams_.output_is_screen);
}

}  // namespace vornak
