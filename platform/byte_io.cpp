#include "platform/byte_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace vornak {

namespace {

// O_NONBLOCK on a descriptor for the object's lifetime; its own flags again afterwards, since
// the descriptor's file description may be shared with the host.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (changes()) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (changes()) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  bool changes() const { return flags_ >= 0 && (flags_ & O_NONBLOCK) == 0; }
  int fd_;
  int flags_;
};

}  // namespace

bool FdSink::write(std::string_view bytes) {
  if (gone_) return false;
  // A caller whose line stalls stops taking bytes; a blocking write would then hold the
  // program past the host's hangup signal, until SIGKILL, with the files never closed. So the
  // writes do not block, and between them the wait for room also wakes for a signal.
  NonBlocking non_blocking(fd_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p[2] = {{fd_, POLLOUT, 0}, {signals_.fd(), POLLIN, 0}};
      const nfds_t count = signals_.fd() >= 0 ? 2 : 1;
      if (poll(p, count, -1) >= 0 || errno == EINTR) {
        if (!signals_.hung_up()) continue;
        // The host has hung up: nobody will read what is left.
        gone_ = true;
        return false;
      }
    }
    // EPIPE, EIO, ECONNRESET, ENXIO and the like: nobody is reading any more. Whatever the
    // reason, the caller cannot be reached, so the run ends as if the line had dropped.
    gone_ = true;
    signals_.hang_up();
    return false;
  }
  return true;
}

ByteSource::Result FdSource::read(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (begin_ < end_) return {Result::Kind::Byte, static_cast<unsigned char>(buffer_[begin_++])};
    if (at_end_) return {Result::Kind::End, 0};

    pollfd p[2] = {{fd_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    const nfds_t count = signals_.fd() >= 0 ? 2 : 1;
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    const int ready = poll(p, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      at_end_ = true;
      continue;
    }
    if (ready == 0) return {Result::Kind::Timeout, 0};
    if (count == 2 && (p[1].revents & POLLIN)) return {Result::Kind::Signal, 0};
    if (p[0].revents == 0) continue;

    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<int>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // The end of the input, or a read that can never succeed again. Redirected input that ends
    // is only that; a terminal that ends (EOF, or EIO once its other side closed) means the
    // caller has gone.
    at_end_ = true;
    if (is_terminal_) signals_.hang_up();
  }
}

void FdSource::discard_pending() {
  begin_ = end_ = 0;
  if (at_end_) return;
  // Bounded, so that input that never runs dry cannot hold the program here.
  for (int round = 0; round < 64; ++round) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
    char scratch[sizeof buffer_];
    const ssize_t n = ::read(fd_, scratch, sizeof scratch);
    if (n < 0 && errno == EINTR) continue;
    // At the end: leave it for the next read to find and report.
    if (n <= 0) return;
  }
}

}  // namespace vornak
