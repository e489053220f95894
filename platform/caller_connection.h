// The caller's side of a run, from the process's standard streams or the connection the host
// named: a terminal and a stream socket (the caller's connection, handed over by the host) are
// both the caller at a terminal, where the screen is drawn and keys are decoded; anything else
// is redirected. On a socket the connection speaks telnet unless the host has done that itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/byte_io.h"
#include "platform/process_parts.h"
#include "platform/telnet_stream.h"
#include "platform/terminal_display.h"

namespace vornak {

// What keeps descriptor fd from being the caller's connection, in words that follow "which"
// ("is not open", "is a pipe, not a socket"); empty when it is a stream socket that is not
// listening.
std::string connection_problem(int fd);

class CallerConnection {
 public:
  // How long the opening of a telnet session waits for the client to report its window size.
  static constexpr std::chrono::milliseconds kWindowSizeWait{500};

  CallerConnection(ProcessParts& process, SocketProtocol protocol);
  CallerConnection(const CallerConnection&) = delete;
  CallerConnection& operator=(const CallerConnection&) = delete;

  // The caller types at a terminal or a client: keys are decoded, and echoed by the program.
  bool input_is_keyboard() const { return streams_.input_is_keyboard; }
  // The screen model is drawn on the caller's side (a terminal or a connection).
  bool output_is_screen() const { return streams_.output_is_screen; }

  // Opens the telnet session where input is a telnet connection (nothing otherwise): the
  // opening commands go out, and the client gets a moment to report its window size. Before
  // anything else is written.
  void open();
  // The terminal to draw on: the terminal's own size, the size the client reported, or 80x25.
  TerminalOptions terminal_options(bool utf8) const;
  // Told of every later window size the client reports.
  void on_window_size(TelnetSource::WindowSizeHandler handler);

  ByteSink& output() { return *output_; }  // escaped as the connection needs
  ByteSource& input() { return *input_; }  // the connection's commands taken out

 private:
  StreamKinds streams_;
  TerminalSize terminal_size_;
  bool telnet_input_;
  Waiter& waiter_;
  TelnetSink telnet_out_;
  TelnetSource telnet_in_;
  ByteSink* output_;
  ByteSource* input_;
};

}  // namespace vornak
