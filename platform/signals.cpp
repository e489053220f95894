#include "platform/signals.h"

#include <errno.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vornak {

PosixSignals::PosixSignals() {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGHUP);
  sigaddset(&watched_, SIGTERM);
  sigprocmask(SIG_BLOCK, &watched_, &old_mask_);
  fd_ = signalfd(-1, &watched_, SFD_NONBLOCK | SFD_CLOEXEC);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe_);
  sigaction(SIGXFSZ, &ignore, &old_xfsz_);
}

PosixSignals::~PosixSignals() {
  // Whatever is still pending was meant for this program, not for whoever owns the process
  // next: unblocking it would deliver it with its default action.
  drain();
  if (fd_ >= 0) close(fd_);
  sigaction(SIGPIPE, &old_pipe_, nullptr);
  sigaction(SIGXFSZ, &old_xfsz_, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

void PosixSignals::note(int signal_number) {
  if (signal_number == SIGINT)
    break_ = true;
  else
    hangup_ = true;
}

void PosixSignals::drain() {
  if (fd_ < 0) {
    // Without a descriptor the blocked signals are still there to be collected.
    const timespec no_wait{};
    for (;;) {
      const int number = sigtimedwait(&watched_, nullptr, &no_wait);
      if (number > 0)
        note(number);
      else if (errno != EINTR)
        return;
    }
  }
  signalfd_siginfo info[8];
  for (;;) {
    const ssize_t n = read(fd_, info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof info[0]); ++i)
      note(static_cast<int>(info[i].ssi_signo));
  }
}

Signal PosixSignals::take() {
  drain();
  if (hangup_) return Signal::Hangup;
  if (break_) {
    break_ = false;
    return Signal::Break;
  }
  return Signal::None;
}

bool PosixSignals::hung_up() {
  drain();
  return hangup_;
}

void PosixSignals::forget_break() {
  drain();
  break_ = false;
}

Signal ScriptedSignals::take() {
  if (hangup_) return Signal::Hangup;
  if (break_) {
    break_ = false;
    return Signal::Break;
  }
  return Signal::None;
}

}  // namespace vornak
