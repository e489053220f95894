/*
 * Chooses, once at construction, the sink and source through which a run talks to its caller. Each
 * direction is judged by itself: a telnet wrapper where that stream is a socket speaking telnet,
 * the process's plain stream otherwise.
 */
#include "platform/caller_connection.h"

namespace vornak {

// Members initialise in the order the header declares them, so streams_ has to stay before
// telnet_input_, and telnet_input_ before input_, whose initialiser reads it.
CallerConnection::CallerConnection(ProcessParts& process, SocketProtocol protocol)
    : streams_(process.streams),
      terminal_size_(process.output_size),
      telnet_input_(streams_.input_is_socket && protocol == SocketProtocol::Telnet),
      waiter_(process.waiter),
      telnet_out_(process.output),
      telnet_in_(process.input, process.input_connection, process.signals),
      output_(streams_.output_is_socket && protocol == SocketProtocol::Telnet
                  ? static_cast<ByteSink*>(&telnet_out_)
                  : &process.output),
      input_(telnet_input_ ? static_cast<ByteSource*>(&telnet_in_) : &process.input) {}

void CallerConnection::open() {
  if (telnet_input_) telnet_in_.open(waiter_.now() + kWindowSizeWait);
}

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
