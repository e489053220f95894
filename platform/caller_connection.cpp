/*
 * Judges whether a descriptor can serve as a caller's connection, and puts telnet between the
 * program and the process's streams where a socket speaks it. The constructor picks input and
 * output separately, so one may go through telnet while the other stays plain.
 */
#include "platform/caller_connection.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornak {

// Returns the reason as words to follow the descriptor's name, or "" when it can be used.
std::string connection_problem(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return "is not open";
  if (S_ISSOCK(info.st_mode)) {
    if (!is_stream_socket(fd)) return "is not a stream socket";
    // A listening socket is one too, but no caller is at its other end. One whose caller has
    // gone already is taken: the run then ends at once as after a hangup.
    int listening = 0;
    socklen_t length = sizeof listening;
    // If the query itself fails, the socket is accepted as not listening.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
      return "is a listening socket";
    return "";
  }
  if (S_ISFIFO(info.st_mode)) return "is a pipe, not a socket";
  if (S_ISREG(info.st_mode)) return "is a file, not a socket";
  if (S_ISDIR(info.st_mode)) return "is a directory, not a socket";
  if (isatty(fd) == 1) return "is a terminal, not a socket";
  return "is not a socket";
}

// Members are initialised in the order the class declares them, so streams_ and telnet_input_ must
// be declared before the members that test them.
CallerConnection::CallerConnection(ProcessParts& process, SocketProtocol protocol)
    : streams_(process.streams),
      terminal_size_(process.output_size),
      telnet_input_(streams_.input_is_socket && protocol == SocketProtocol::Telnet),
      waiter_(process.platform.waiter),
      telnet_out_(process.output),
      telnet_in_(process.input, process.input_connection, process.platform.signals),
      output_(streams_.output_is_socket && protocol == SocketProtocol::Telnet
                  ? static_cast<ByteSink*>(&telnet_out_)
                  : &process.output),
      input_(telnet_input_ ? static_cast<ByteSource*>(&telnet_in_) : &process.input) {}

// The wait is passed as a point in time, not a duration; without telnet input nothing happens.
void CallerConnection::open() {
  if (telnet_input_) telnet_in_.open(waiter_.now() + kWindowSizeWait);
}

// A terminal's own size wins over telnet's; with neither, the defaults of TerminalOptions stay.
TerminalOptions CallerConnection::terminal_options(bool utf8) const {
  TerminalOptions options;
  options.utf8 = utf8;
  if (streams_.output_is_terminal) {
    options.rows = terminal_size_.rows;
    options.columns = terminal_size_.columns;
  } else if (const std::optional<WindowSize> size = telnet_in_.window_size()) {
    options.rows = size->rows;
    options.columns = size->columns;
  }
  return options;
}

void CallerConnection::on_window_size(TelnetSource::WindowSizeHandler handler) {
  telnet_in_.on_window_size(std::move(handler));
}

}  // namespace vornak
