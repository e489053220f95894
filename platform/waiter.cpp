/*
 * Blocks until a watched descriptor is ready, a wake-up arrives or a deadline passes. Until
 * hear_caller_leave() has supplied a signal watcher, wait() hands its watches straight to
 * wait_on(). After that it appends the caller's descriptors to them, and an end seen on one of
 * those becomes a hang-up on the watcher. wait_on() runs ppoll() over the watches plus the wake
 * descriptor in the last slot, and readiness travels back through the ready flags.
 */
#include "platform/waiter.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vornak {

namespace {

constexpr short events_for(Waiter::For what) {
  switch (what) {
    case Waiter::For::Input: return POLLIN;
    case Waiter::For::Output: return POLLOUT;
    // A socket's end; a hang-up and an error come without being asked for.
    case Waiter::For::Gone: return POLLRDHUP;
  }
  return 0;
}

// A hang-up or an error on a descriptor is readiness too: the call made next reports it.
constexpr short kAnyReady = POLLIN | POLLOUT | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

// Compares device and inode, so a duplicated descriptor counts as the same file. A failed fstat()
// counts as different, and the descriptor is then still watched.
bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool mark_ready(std::span<Waiter::Watch> watches, const pollfd* polled) {
  bool any = false;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    watches[i].ready = (polled[i].revents & kAnyReady) != 0;
    any = any || watches[i].ready;
  }
  return any;
}

}  // namespace

void Waiter::hear_caller_leave(SignalWatcher& signals, int fd, bool end_is_hangup) {
  caller_signals_ = &signals;
  if (!end_is_hangup || caller_fd_count_ == kMostCallerSides) return;
  for (int i = 0; i < caller_fd_count_; ++i)
    if (same_file(caller_fds_[i], fd)) return;
  caller_fds_[caller_fd_count_++] = fd;
}

Waiter::Outcome Waiter::wait(std::span<Watch> watches, std::optional<Time> deadline) {
  if (caller_signals_ == nullptr) return wait_on(watches, deadline);
  for (Watch& w : watches) w.ready = false;
  // A hang-up already noted ends the wait before it can block, with the ready flags cleared.
  if (caller_signals_->hung_up()) return Outcome::Woken;

  Watch inline_watches[4];
  std::vector<Watch> more;
  const std::size_t count = watches.size() + static_cast<std::size_t>(caller_fd_count_);
  // Three watches and two caller sides make five, one too many for the array, so the vector takes
  // over.
  std::span<Watch> all(inline_watches, std::min(count, std::size(inline_watches)));
  if (count > std::size(inline_watches)) {
    more.resize(count);
    all = more;
  }
  std::copy(watches.begin(), watches.end(), all.begin());
  for (int i = 0; i < caller_fd_count_; ++i)
    all[watches.size() + static_cast<std::size_t>(i)] = {caller_fds_[i], For::Gone};

  const Outcome outcome = wait_on(all, deadline);
  bool own_ready = false;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    watches[i].ready = all[i].ready;
    own_ready = own_ready || all[i].ready;
  }
  // The program's own readiness goes first: input that arrives together with the caller's end is
  // reported as Ready, and the hang-up is left for a later wait.
  if (outcome == Outcome::Ready && own_ready) return Outcome::Ready;
  for (std::size_t i = watches.size(); i < count; ++i) {
    if (all[i].ready) {
      caller_signals_->hang_up();
      return Outcome::Woken;
    }
  }
  return outcome;
}

Waiter::Outcome PollWaiter::wait_on(std::span<Watch> watches, std::optional<Time> deadline) {
  // Small on the stack: a wait has at most a few watches.
  pollfd inline_fds[4];
  std::vector<pollfd> more;
  pollfd* fds = inline_fds;
  const std::size_t count = watches.size() + 1;
  if (count > std::size(inline_fds)) {
    more.resize(count);
    fds = more.data();
  }
  for (std::size_t i = 0; i < watches.size(); ++i)
    fds[i] = {watches[i].fd, events_for(watches[i].what), 0};
  fds[watches.size()] = {wake_fd_, POLLIN, 0};  // poll skips a negative descriptor

  for (;;) {
    std::optional<Time> until = deadline;
    // With no wake descriptor the wait is cut into slices, each ending in Woken unless the
    // deadline has come, so control returns regularly.
    const bool blind = wake_fd_ < 0;
    if (blind) {
      const Time slice_end = now() + kBlindSlice;
      if (!until || slice_end < *until) until = slice_end;
    }
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (until) {
      // Rounded up so that poll does not return just short of the deadline; a deadline already
      // past gives zero, which polls once without blocking.
      const auto left =
          std::max(Duration::zero(), std::chrono::ceil<std::chrono::nanoseconds>(*until - now()));
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
      timeout_ptr = &timeout;
    }
    const int ready = ppoll(fds, static_cast<nfds_t>(count), timeout_ptr, nullptr);
    if (ready < 0) {
      // A signal that came in the middle of the wait: its handler has raised the flag.
      if (errno == EINTR) return Outcome::Woken;
      throw WaitFailed(FileError::from_errno(errno));
    }
    if (fds[watches.size()].revents != 0) {
      // Emptied: read until a read comes back short, the first one for an event counter.
      char scratch[64];
      while (read(wake_fd_, scratch, sizeof scratch) == sizeof scratch) {
      }
      // A wake-up outranks readiness, but the flags are still filled in for the watches.
      mark_ready(watches, fds);
      return Outcome::Woken;
    }
    if (ready > 0 && mark_ready(watches, fds)) return Outcome::Ready;
    // The clock decides, not poll's zero: after an early return the loop works out the remaining
    // time afresh.
    if (deadline && now() >= *deadline) return Outcome::Deadline;
    if (blind) return Outcome::Woken;
  }
}

}  // namespace vornak
