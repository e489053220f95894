#include "platform/telnet_stream.h"

namespace vornak {

std::optional<unsigned char> TelnetSource::take(unsigned char byte, bool& broke) {
  const std::optional<unsigned char> typed = session_.feed(byte);
  if (!typed) {  // a typed byte never ends a command
    if (const std::string replies = session_.take_replies(); !replies.empty())
      replies_.write(replies);
    if (const std::optional<WindowSize> size = session_.take_window_size()) {
      window_size_ = size;
      if (window_size_handler_) window_size_handler_(*size);
    }
    if (session_.take_break()) {
      signals_.press_break();
      // Only ever set here, so the caller must clear it beforehand.
      broke = true;
    }
  }
  return typed;
}

void TelnetSource::open(Time deadline) {
  replies_.write(session_.opening());
  bool broke = false;
  // A refusal ends the wait at once; an agreement does not, as the size itself still has to
  // follow.
  while (session_.awaiting_window_size()) {
    const Result got = connection_.read(deadline);
    if (got.kind == Result::Kind::End) {
      signals_.hang_up();
      return;
    }
    if (got.kind != Result::Kind::Byte) return;  // the deadline, or a signal to look at
    if (std::optional<unsigned char> typed = take(got.byte, broke))
      typed_ahead_ += static_cast<char>(*typed);
  }
}

ByteSource::Result TelnetSource::read(std::optional<Time> deadline) {
  if (held_ < typed_ahead_.size())
    return {Result::Kind::Byte, static_cast<unsigned char>(typed_ahead_[held_++])};
  for (;;) {
    const Result got = connection_.read(deadline);
    if (got.kind == Result::Kind::End) {
      signals_.hang_up();
      return got;
    }
    if (got.kind != Result::Kind::Byte) return got;
    bool broke = false;
    if (std::optional<unsigned char> typed = take(got.byte, broke))
      return {Result::Kind::Byte, *typed};
    // The break gives no byte, so the read ends here for the caller to look at the watcher; other
    // commands just go round again with the same deadline.
    if (broke) return {Result::Kind::Signal, 0};
  }
}

void TelnetSource::discard_pending() {
  typed_ahead_.clear();
  held_ = 0;
  bool broke = false;
  // Bounded, so that input that never runs dry cannot hold the program here.
  for (int n = 0; n < 1 << 18; ++n) {
    const Result got = connection_.read(connection_.now());
    if (got.kind != Result::Kind::Byte) return;
    // The typed byte is dropped, but a break stays raised in the watcher.
    take(got.byte, broke);
  }
}

bool TelnetSink::write(std::string_view bytes) {
  // Output without a 255 goes out uncopied; otherwise each one is doubled, so three bytes holding
  // one become four.
  if (bytes.find(static_cast<char>(telnet::kIac)) == std::string_view::npos)
    return connection_.write(bytes);
  return connection_.write(telnet_escape(bytes));
}

}  // namespace vornak
