#include "platform/waiter.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vornak {

namespace {

constexpr short events_for(Waiter::For what) {
  return what == Waiter::For::Input ? POLLIN : POLLOUT;
}

// A hang-up or an error on a descriptor is readiness too: the call made next reports it.
constexpr short kAnyReady = POLLIN | POLLOUT | POLLHUP | POLLERR | POLLNVAL;

bool mark_ready(std::span<Waiter::Watch> watches, const pollfd* polled) {
  bool any = false;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    watches[i].ready = (polled[i].revents & kAnyReady) != 0;
    any = any || watches[i].ready;
  }
  return any;
}

}  // namespace

Waiter::Outcome PollWaiter::wait(std::span<Watch> watches, std::optional<Time> deadline) {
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
    const bool blind = wake_fd_ < 0;
    if (blind) {
      const Time slice_end = now() + kBlindSlice;
      if (!until || slice_end < *until) until = slice_end;
    }
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (until) {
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
      throw std::runtime_error("poll failed");
    }
    if (fds[watches.size()].revents != 0) {
      char scratch[64];
      while (read(wake_fd_, scratch, sizeof scratch) == sizeof scratch) {
      }
      mark_ready(watches, fds);
      return Outcome::Woken;
    }
    if (ready > 0 && mark_ready(watches, fds)) return Outcome::Ready;
    if (deadline && now() >= *deadline) return Outcome::Deadline;
    if (blind) return Outcome::Woken;
  }
}

}  // namespace vornak
