// The caller's telnet connection as the program's input and output: the bytes the caller
// typed, with the client's commands taken out and answered, and what the program writes,
// escaped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_io.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace vornak {

// What a caller's connection carries: telnet, or plain bytes from a host that has done telnet
// itself.
enum class SocketProtocol { Telnet, Raw };

// The caller's typing on a telnet connection. The answers the session owes go to `replies`
// (the same connection) as soon as they are owed; IAC IP is the break key, given to the
// watcher, and the read that met it returns Kind::Signal. The end of the connection, or a
// reset, is the caller gone: the watcher is told of the hangup before End is returned.
class TelnetSource : public ByteSource {
 public:
  using WindowSizeHandler = std::function<void(WindowSize)>;
  TelnetSource(ByteSource& connection, ByteSink& replies, SignalWatcher& signals)
      : connection_(connection), replies_(replies), signals_(signals) {}
  // Sends the session's opening, then reads until the client has answered the request for its
  // window size or the deadline passes; what the caller types meanwhile is kept for read().
  void open(Time deadline);
  // Told of every window size the client reports from now on.
  void on_window_size(WindowSizeHandler handler) { window_size_handler_ = std::move(handler); }
  // The last window size the client reported, if any.
  std::optional<WindowSize> window_size() const { return window_size_; }

  Result read(std::optional<Time> deadline) override;
  Time now() override { return connection_.now(); }
  // Throws away the typing that has arrived, still taking the commands in it (answers, the
  // break key, the window size), so that one cut short is taken out whole when its rest comes.
  void discard_pending() override;
  bool ready() const override { return held_ < typed_ahead_.size(); }
  bool would_wait() override { return !ready() && connection_.would_wait(); }

 private:
  // Feeds one byte to the session and acts on what it brought; the typed byte, if any.
  std::optional<unsigned char> take(unsigned char byte, bool& broke);

  ByteSource& connection_;
  ByteSink& replies_;
  SignalWatcher& signals_;
  TelnetSession session_;
  WindowSizeHandler window_size_handler_;
  std::optional<WindowSize> window_size_;
  std::string typed_ahead_;  // typed while the session opened, not read yet from `held_`
  std::size_t held_ = 0;
};

// Writes to a telnet connection: byte 255 goes out as IAC IAC.
class TelnetSink : public ByteSink {
 public:
  explicit TelnetSink(ByteSink& connection) : connection_(connection) {}
  bool write(std::string_view bytes) override;

 private:
  ByteSink& connection_;
};

}  // namespace vornak
