// The caller's connection: bytes out to standard output, bytes in from standard input.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_error.h"
#include "platform/signals.h"
#include "platform/waiter.h"

namespace vornak {

// What a descriptor is, as its stream needs to know: told by one fstat, and for a character
// device whether it is a terminal.
enum class FdKind { Other, Pipe, Terminal, Socket };
FdKind fd_kind(int fd);

// Whether `fd` is a stream socket: a host's TCP connection, or a socket pair it relays through.
bool is_stream_socket(int fd);

// Whether the caller is at the other end of `fd`, of that kind: a terminal, or a stream socket
// (the caller's connection). The caller types there at a keyboard, and its end is the caller
// hanging up; a pipe's or a file's end is only the end of redirected input.
bool caller_is_at(int fd, FdKind kind);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of the bytes. False once the other side has gone; nothing more is written then.
  virtual bool write(std::string_view bytes) = 0;
  // A caller who takes no byte of the output for this long counts as gone, as one who types
  // nothing for the idle limit does (zero: a write waits as long as it must). A sink that never
  // waits has nothing to limit.
  virtual void limit_stall(std::chrono::milliseconds) {}
  // Returns once the reader has taken the bytes written, as far as the sink can tell, so that
  // they are had by a host that stops reading when the program's process ends. A sink whose
  // bytes reach the reader after that as well returns at once.
  virtual void wait_until_taken() {}
};

class ByteSource {
 public:
  struct Result {
    enum class Kind { Byte, Timeout, End, Signal } kind = Kind::End;
    unsigned char byte = 0;
  };
  using Time = Waiter::Time;
  virtual ~ByteSource() = default;
  // Waits until the deadline (nullopt: without limit) for the next byte. A signal that arrives
  // meanwhile ends the wait with Kind::Signal (the watcher says which; it may also be none).
  // End: no more input, or the terminal closed (then the watcher has been told of the hangup).
  virtual Result read(std::optional<Time> deadline) = 0;
  // Now, on the clock of the deadlines.
  virtual Time now() = 0;
  // Throws away every byte that has been typed ahead.
  virtual void discard_pending() = 0;
  // Whether the next read returns at once, without a wait: a byte read ahead, or the end.
  // False where it cannot tell.
  virtual bool ready() const { return false; }
  // Whether the next read would wait for the caller: nothing read ahead, and none to be had at
  // once. May read ahead to tell (where that never blocks), so that a key already typed costs
  // nothing more than its read.
  virtual bool would_wait() { return !ready(); }
  // The bytes read ahead, which the next reads return one by one without a wait; skip(n) takes
  // the first n of them as n reads would. Empty where there are none or it cannot tell.
  virtual std::string_view ahead() const { return {}; }
  virtual void skip(std::size_t count) { (void)count; }
};

// Standard output, or any descriptor. A write that cannot go on at once waits in the waiter,
// which a hangup wakes. The descriptor's own flags are never changed (the host may share its
// file description): the sink writes through a description of its own opened non-blocking
// where it can, or with MSG_DONTWAIT on a socket.
class FdSink : public ByteSink {
 public:
  FdSink(int fd, Waiter& waiter, SignalWatcher& signals);
  FdSink(int fd, FdKind kind, Waiter& waiter, SignalWatcher& signals);  // the kind known
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;
  bool write(std::string_view bytes) override;
  void limit_stall(std::chrono::milliseconds limit) override { stall_limit_ = limit; }
  // On a terminal: until its reader has taken nothing for kTakenQuiet (a reader still taking
  // bytes is given up to kTakenLimit), or a signal or a hangup. A host's relay may stop reading
  // the door's pseudo-terminal as soon as the door's process has ended, and throw away what is
  // unread then; how much is unread cannot be seen, only each read.
  void wait_until_taken() override;
  static constexpr std::chrono::milliseconds kTakenQuiet{50};
  static constexpr std::chrono::milliseconds kTakenLimit{1000};

 private:
  int fd_;
  int own_fd_;  // a non-blocking description of the same file, or -1
  bool socket_;
  bool terminal_;
  Waiter& waiter_;
  SignalWatcher& signals_;
  std::chrono::milliseconds stall_limit_{0};
  bool gone_ = false;
};

// Standard input, or any descriptor; read ahead in blocks, never blocking (as the sink).
// end_is_hangup: the input's end is the caller gone (a terminal's or a connection's end), and
// the watcher is told of the hangup; otherwise it is only the end of redirected input.
class FdSource : public ByteSource {
 public:
  FdSource(int fd, bool end_is_hangup, Waiter& waiter, SignalWatcher& signals);
  FdSource(int fd, FdKind kind, bool end_is_hangup, Waiter& waiter, SignalWatcher& signals);
  ~FdSource() override;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  Result read(std::optional<Time> deadline) override;
  Time now() override { return waiter_.now(); }
  void discard_pending() override;
  bool ready() const override { return begin_ < end_ || at_end_; }
  bool would_wait() override;
  std::string_view ahead() const override {
    return std::string_view(buffer_ + begin_, static_cast<std::size_t>(end_ - begin_));
  }
  void skip(std::size_t count) override { begin_ += static_cast<int>(count); }

 private:
  // What a read returned: the bytes kept, or the end noted. False: nothing yet (EAGAIN, EINTR).
  bool took(long n);
  // A read that does not block: >0 bytes, 0 at the end, -1 with errno (EAGAIN: nothing yet).
  long read_some(char* into, std::size_t size);

  int fd_;
  int own_fd_;
  bool socket_;
  bool end_is_hangup_;
  bool always_ready_;  // a file, or a device such as /dev/null: read without a wait
  Waiter& waiter_;
  SignalWatcher& signals_;
  char buffer_[4096];
  int begin_ = 0, end_ = 0;
  bool at_end_ = false;
};

// Writes all of the bytes to a descriptor that blocks, retrying after signals, for the few
// words said outside a caller's connection (standard error, a pipe to a program, a file).
// Returns the failure of the write that failed, or none.
FileError write_all(int fd, std::string_view bytes);

}  // namespace vornak
