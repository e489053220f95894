// The caller's connection: bytes out to standard output, bytes in from standard input.
#pragma once

#include <string>
#include <string_view>

#include "platform/signals.h"

namespace vornak {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of the bytes. False once the other side has gone; nothing more is written then.
  virtual bool write(std::string_view bytes) = 0;
};

class ByteSource {
 public:
  struct Result {
    enum class Kind { Byte, Timeout, End, Signal } kind = Kind::End;
    unsigned char byte = 0;
  };
  virtual ~ByteSource() = default;
  // Waits at most timeout_ms (-1: without limit) for the next byte. A signal that arrives
  // meanwhile ends the wait with Kind::Signal (the watcher says which). End: no more input, or
  // the terminal closed (then the watcher has been told of the hangup).
  virtual Result read(int timeout_ms) = 0;
  // Throws away every byte that has been typed ahead.
  virtual void discard_pending() = 0;
};

class FdSink : public ByteSink {
 public:
  FdSink(int fd, SignalWatcher& signals) : fd_(fd), signals_(signals) {}
  bool write(std::string_view bytes) override;

 private:
  int fd_;
  SignalWatcher& signals_;
  bool gone_ = false;
};

class FdSource : public ByteSource {
 public:
  FdSource(int fd, bool is_terminal, SignalWatcher& signals)
      : fd_(fd), is_terminal_(is_terminal), signals_(signals) {}
  Result read(int timeout_ms) override;
  void discard_pending() override;

 private:
  int fd_;
  bool is_terminal_;
  SignalWatcher& signals_;
  char buffer_[4096];
  int begin_ = 0, end_ = 0;
  bool at_end_ = false;
};

// For tests: collects what is written.
class StringSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text += bytes;
    return true;
  }
  std::string text;
};

// For tests: hands out a fixed text, then End.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  Result read(int) override {
    if (pos_ >= text_.size()) return {Result::Kind::End, 0};
    return {Result::Kind::Byte, static_cast<unsigned char>(text_[pos_++])};
  }
  void discard_pending() override {}

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace vornak
