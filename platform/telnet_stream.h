// The caller's telnet connection as the program's input and output: the bytes the caller
// typed, with the client's commands taken out, and what the program writes, escaped.
#pragma once

#include <optional>
#include <string_view>

#include "platform/byte_io.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace vornak {

// Whether `fd` is a stream socket: a host's TCP connection, or a socket pair it relays through.
bool is_stream_socket(int fd);

// The caller's typing on a telnet connection. The end of the connection, or a reset, is the
// caller gone: the watcher is told of the hangup before End is returned.
class TelnetSource : public ByteSource {
 public:
  TelnetSource(ByteSource& connection, SignalWatcher& signals)
      : connection_(connection), signals_(signals) {}
  Result read(std::optional<Time> deadline) override;
  Time now() override { return connection_.now(); }
  // Throws away the typing that has arrived, still reading the commands in it, so that one
  // cut short is taken out whole when its rest comes.
  void discard_pending() override;

 private:
  ByteSource& connection_;
  SignalWatcher& signals_;
  TelnetDecoder decoder_;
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
