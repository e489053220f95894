#include "platform/signals.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vornak {

namespace {

constexpr int kWatched[3] = {SIGINT, SIGHUP, SIGTERM};

// A signal handler reaches only what lives at file scope: the flags it raises and the counter it
// wakes the waiter through. PosixSignals owns them while it exists.
std::atomic<bool> break_flag{false};
std::atomic<bool> hangup_flag{false};
std::atomic<int> wake_target{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

void on_signal(int signal_number) {
  const int saved_errno = errno;
  (signal_number == SIGINT ? break_flag : hangup_flag).store(true);
  const int fd = wake_target.load();
  // A counter that cannot take more already wakes the waiter.
  const std::uint64_t one = 1;
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
  errno = saved_errno;
}

// Signals of the watched set that are pending (blocked) are taken without being delivered.
void drop_pending(const sigset_t& set) {
  const timespec no_wait{};
  while (sigtimedwait(&set, nullptr, &no_wait) > 0 || errno == EINTR) {
  }
}

}  // namespace

void hold_run_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kWatched) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

PosixSignals::PosixSignals(AtEnd at_end) : at_end_(at_end) {
  sigemptyset(&watched_);
  for (int s : kWatched) sigaddset(&watched_, s);
  break_flag = false;
  hangup_flag = false;

  // An event counter, not a pipe: one descriptor to make, to wake and to close.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ >= 0)
    wake_target = wake_fd_;
  else
    setup_error_ = FileError::from_errno(errno);

  struct sigaction action {};
  action.sa_handler = on_signal;
  // Each handler runs with the other two held off; no SA_RESTART, so that a signal also ends a
  // system call that blocks.
  action.sa_mask = watched_;
  handlers_set_ = true;
  for (int i = 0; i < 3; ++i) {
    if (sigaction(kWatched[i], &action, &old_actions_[i]) != 0) {
      if (!setup_error_.failed()) setup_error_ = FileError::from_errno(errno);
      for (int j = 0; j < i; ++j) sigaction(kWatched[j], &old_actions_[j], nullptr);
      handlers_set_ = false;
      break;
    }
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe_);
  sigaction(SIGXFSZ, &ignore, &old_xfsz_);
  // A host may start the door with them blocked; they must reach the handlers.
  sigprocmask(SIG_UNBLOCK, &watched_, &old_mask_);
}

PosixSignals::~PosixSignals() {
  // The order matters: blocked first, so that from here on a signal stays pending instead of
  // running a handler or, once the old actions are back, its default action.
  sigprocmask(SIG_BLOCK, &watched_, nullptr);
  // A process about to end gives nothing back: what is pending stays blocked and ends with it.
  if (at_end_ == AtEnd::StayBlocked) {
    wake_target = -1;
    return;
  }
  if (handlers_set_)
    for (int i = 0; i < 3; ++i) sigaction(kWatched[i], &old_actions_[i], nullptr);
  wake_target = -1;
  if (wake_fd_ >= 0) close(wake_fd_);
  sigaction(SIGPIPE, &old_pipe_, nullptr);
  sigaction(SIGXFSZ, &old_xfsz_, nullptr);
  // Whatever is still pending was meant for this program, not for whoever owns the process
  // next: unblocking it would deliver it with its default action.
  drop_pending(watched_);
  sigset_t restore = old_mask_;
  sigprocmask(SIG_SETMASK, &restore, nullptr);
}

Signal PosixSignals::take() {
  if (hung_up()) return Signal::Hangup;
  // Looked at before it is taken: the read costs nothing, the exchange a locked instruction.
  // A break that comes in between stays for the next call.
  if (break_flag.load() && break_flag.exchange(false)) return Signal::Break;
  return Signal::None;
}

bool PosixSignals::hung_up() {
  return hangup_ || hangup_flag.load();
}

void PosixSignals::forget_break() {
  break_flag = false;
}

void PosixSignals::press_break() {
  break_flag = true;
}

}  // namespace vornak
