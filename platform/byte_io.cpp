#include "platform/byte_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/terminal_reads.h"

namespace vornak {

namespace {

struct Route {
  int own_fd = -1;
  bool socket = false;
};

// How to reach fd without blocking and without touching the flags of its file description,
// which the host and the programs the door runs share. A pipe or a terminal is opened anew
// (through /proc), non-blocking; a socket takes MSG_DONTWAIT on each call; anything else (a
// file, /dev/null) never keeps a reader or a writer waiting and is used as it is.
Route route_for(int fd, FdKind kind, int access) {
  if (kind == FdKind::Socket) return {-1, true};
  if (kind == FdKind::Other) return {};
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // Without it (no /proc, say) the waiter still tells when the descriptor is ready.
  return {open(path, access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), false};
}

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

FdKind fd_kind(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FdKind::Other;
  if (S_ISSOCK(st.st_mode)) return FdKind::Socket;
  if (S_ISFIFO(st.st_mode)) return FdKind::Pipe;
  if (S_ISCHR(st.st_mode) && isatty(fd) == 1) return FdKind::Terminal;
  return FdKind::Other;
}

bool is_stream_socket(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool caller_is_at(int fd, FdKind kind) {
  return kind == FdKind::Terminal || (kind == FdKind::Socket && is_stream_socket(fd));
}

FdSink::FdSink(int fd, Waiter& waiter, SignalWatcher& signals)
    : FdSink(fd, fd_kind(fd), waiter, signals) {}

FdSink::FdSink(int fd, FdKind kind, Waiter& waiter, SignalWatcher& signals)
    : fd_(fd), waiter_(waiter), signals_(signals) {
  const Route route = route_for(fd, kind, O_WRONLY);
  own_fd_ = route.own_fd;
  socket_ = route.socket;
  terminal_ = kind == FdKind::Terminal;
}

FdSink::~FdSink() {
  if (own_fd_ >= 0) close(own_fd_);
}

bool FdSink::write(std::string_view bytes) {
  if (gone_) return false;
  // A caller whose line stalls stops taking bytes; a write that blocked would hold the program
  // past the host's hangup signal, until SIGKILL, with the files never closed.
  std::optional<Waiter::Time> stalled_until;
  while (!bytes.empty()) {
    const ssize_t n = socket_ ? send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(own_fd_ >= 0 ? own_fd_ : fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      stalled_until.reset();
      continue;
    }
    if (n < 0 && (errno == EINTR || would_block(errno))) {
      if (errno != EINTR) {
        if (!stalled_until && stall_limit_ > stall_limit_.zero())
          stalled_until = waiter_.now() + stall_limit_;
        if (waiter_.wait_for(fd_, Waiter::For::Output, stalled_until) ==
            Waiter::Outcome::Deadline) {
          // Nothing taken for the idle limit: the caller is no longer there.
          gone_ = true;
          signals_.hang_up();
          return false;
        }
      }
      if (!signals_.hung_up()) continue;
      // The host has hung up: nobody will read what is left.
      gone_ = true;
      return false;
    }
    // EPIPE, EIO, ECONNRESET, ENXIO and the like: nobody is reading any more. Whatever the
    // reason, the caller cannot be reached, so the run ends as if the line had dropped.
    gone_ = true;
    signals_.hang_up();
    return false;
  }
  return true;
}

void FdSink::wait_until_taken() {
  if (!terminal_ || gone_ || signals_.hung_up()) return;
  TerminalReads reads(fd_);
  if (reads.fd() < 0) return;
  const Waiter::Time limit = waiter_.now() + kTakenLimit;
  for (;;) {
    const Waiter::Time now = waiter_.now();
    if (now >= limit) return;
    const Waiter::Time quiet_end = std::min(limit, now + kTakenQuiet);
    if (waiter_.wait_for(reads.fd(), Waiter::For::Input, quiet_end) != Waiter::Outcome::Ready)
      return;
    reads.take();
  }
}

FdSource::FdSource(int fd, bool end_is_hangup, Waiter& waiter, SignalWatcher& signals)
    : FdSource(fd, fd_kind(fd), end_is_hangup, waiter, signals) {}

FdSource::FdSource(int fd, FdKind kind, bool end_is_hangup, Waiter& waiter, SignalWatcher& signals)
    : fd_(fd),
      end_is_hangup_(end_is_hangup),
      always_ready_(kind == FdKind::Other),
      waiter_(waiter),
      signals_(signals) {
  const Route route = route_for(fd, kind, O_RDONLY);
  own_fd_ = route.own_fd;
  socket_ = route.socket;
}

FdSource::~FdSource() {
  if (own_fd_ >= 0) close(own_fd_);
}

long FdSource::read_some(char* into, std::size_t size) {
  if (socket_) return recv(fd_, into, size, MSG_DONTWAIT);
  return ::read(own_fd_ >= 0 ? own_fd_ : fd_, into, size);
}

ByteSource::Result FdSource::read(std::optional<Time> deadline) {
  for (;;) {
    if (begin_ < end_) return {Result::Kind::Byte, static_cast<unsigned char>(buffer_[begin_++])};
    if (at_end_) return {Result::Kind::End, 0};

    // Waiting first, then reading: a key costs the wait and the read, never a read that finds
    // nothing. A file (or /dev/null) always has its bytes or its end there: a wait would only
    // say so again.
    if (!always_ready_) {
      switch (waiter_.wait_for(fd_, Waiter::For::Input, deadline)) {
        case Waiter::Outcome::Ready: break;
        case Waiter::Outcome::Woken: return {Result::Kind::Signal, 0};
        case Waiter::Outcome::Deadline: return {Result::Kind::Timeout, 0};
      }
    }
    const long n = read_some(buffer_, sizeof buffer_);
    // Without the wait, a signal that ends the read is what would have woken it.
    if (n < 0 && errno == EINTR && always_ready_) return {Result::Kind::Signal, 0};
    took(n);
  }
}

bool FdSource::took(long n) {
  if (n > 0) {
    begin_ = 0;
    end_ = static_cast<int>(n);
    return true;
  }
  if (n < 0 && (errno == EINTR || would_block(errno))) return false;
  // The end of the input, or a read that can never succeed again. Redirected input that ends
  // is only that; a terminal that ends (EOF, or EIO once its other side closed) means the
  // caller has gone.
  at_end_ = true;
  if (end_is_hangup_) signals_.hang_up();
  return true;
}

bool FdSource::would_wait() {
  if (ready()) return false;
  // A description that never blocks is read at once: the read that finds bytes is the one the
  // next key needs anyway. Else a look that waits for nothing.
  if (own_fd_ >= 0 || socket_) return !took(read_some(buffer_, sizeof buffer_));
  return waiter_.wait_for(fd_, Waiter::For::Input, waiter_.now()) != Waiter::Outcome::Ready;
}

void FdSource::discard_pending() {
  begin_ = end_ = 0;
  if (at_end_) return;
  const bool blocking = own_fd_ < 0 && !socket_;
  // Bounded, so that input that never runs dry cannot hold the program here.
  for (int round = 0; round < 64; ++round) {
    if (blocking &&
        waiter_.wait_for(fd_, Waiter::For::Input, waiter_.now()) != Waiter::Outcome::Ready)
      return;
    char scratch[sizeof buffer_];
    const long n = read_some(scratch, sizeof scratch);
    if (n < 0 && errno == EINTR) continue;
    // At the end: leave it for the next read to find and report.
    if (n <= 0) return;
  }
}

FileError write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError::from_errno(errno);
    if (n == 0) return FileError::device_error();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace vornak
