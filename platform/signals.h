// The break key and the hangup, as signals: SIGINT is the break key; SIGHUP and SIGTERM mean
// the caller is gone. A handler only raises a flag and wakes the waiter, so the program decides
// at its own points what to do with them, and looking at the flags costs no system call.
#pragma once

#include <signal.h>

#include "platform/file_error.h"

namespace vornak {

enum class Signal { None, Break, Hangup };

class SignalWatcher {
 public:
  virtual ~SignalWatcher() = default;
  // What arrived and has not been taken: Hangup (which stays once it came) before Break.
  // Taking a Break clears it. Never waits, and makes no system call.
  virtual Signal take() = 0;
  // Forgets a break that came while a shell command ran: that was the command's business.
  virtual void forget_break() = 0;
  // The break key pressed by other means than SIGINT (the caller's telnet client).
  virtual void press_break() = 0;
  // The caller's side went away without a signal (a terminal that closed, a dead pipe).
  virtual void hang_up() = 0;
  // Whether the caller has gone, by a signal or hang_up(); takes nothing, a break stays.
  virtual bool hung_up() = 0;
};

// Holds off SIGINT, SIGHUP and SIGTERM until PosixSignals is in place, which lets them through:
// called first thing in main, so that one that arrives before the handlers stays pending and
// reaches them instead of ending the process by its default action.
void hold_run_signals();

// Handlers for SIGINT, SIGHUP and SIGTERM that raise flags and count up an event descriptor
// that wake_fd() gives to the waiter; SIGPIPE and SIGXFSZ ignored, so that a dead pipe or
// a file size limit is an error return, not death. One at a time in a process.
class PosixSignals : public SignalWatcher {
 public:
  // What the destructor leaves: everything as it found it, or, for a process about to end,
  // the three signals blocked, so that none arriving at the very end can end the process with
  // its default action in place of the program's own exit code; nothing else is given back
  // then (the handlers stay, never to run, and the wake-up descriptor goes with the process).
  enum class AtEnd { GiveBack, StayBlocked };
  explicit PosixSignals(AtEnd at_end = AtEnd::GiveBack);
  ~PosixSignals() override;
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;

  // The failure of the step of the set-up that failed, or none. Without the wake-up descriptor the
  // flags are still raised, but a wait does not wake for them (PollWaiter then wakes now and then);
  // without the handlers the signals keep their default actions.
  const FileError& setup_error() const { return setup_error_; }
  // Becomes readable when a signal arrives; -1 if it could not be made.
  int wake_fd() const { return wake_fd_; }

  Signal take() override;
  void forget_break() override;
  void press_break() override;
  void hang_up() override { hangup_ = true; }
  bool hung_up() override;

 private:
  AtEnd at_end_;
  FileError setup_error_;
  int wake_fd_ = -1;
  bool hangup_ = false;
  bool handlers_set_ = false;
  sigset_t watched_{};
  sigset_t old_mask_{};
  struct sigaction old_actions_[3]{};
  struct sigaction old_pipe_ {};
  struct sigaction old_xfsz_ {};
};

}  // namespace vornak
