// The break key and the hangup, as signals: SIGINT is the break key; SIGHUP and SIGTERM mean
// the caller is gone. They are received through a descriptor, never acted on in a handler, so
// the program decides at its own points what to do with them.
#pragma once

#include <signal.h>

namespace vornak {

enum class Signal { None, Break, Hangup };

class SignalWatcher {
 public:
  virtual ~SignalWatcher() = default;
  // What arrived and has not been taken: Hangup (which stays once it came) before Break.
  // Taking a Break clears it. Never waits.
  virtual Signal take() = 0;
  // Forgets a break that came while a shell command ran: that was the command's business.
  virtual void forget_break() = 0;
  // Becomes readable when a signal arrives, so that waits for input wake up; -1 if none.
  virtual int fd() const = 0;
  // The caller's side went away without a signal (a terminal that closed, a dead pipe).
  virtual void hang_up() = 0;
  // Whether the caller has gone, by a signal or hang_up(); takes nothing, a break stays.
  virtual bool hung_up() = 0;
};

// Blocks SIGINT, SIGHUP and SIGTERM and reads them from a signalfd; ignores SIGPIPE and
// SIGXFSZ, so that a dead pipe or a file size limit is an error return, not death.
// The destructor gives everything back; signals still pending then are dropped, not delivered.
class PosixSignals : public SignalWatcher {
 public:
  PosixSignals();
  ~PosixSignals() override;
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;

  Signal take() override;
  void forget_break() override;
  int fd() const override { return fd_; }
  void hang_up() override { hangup_ = true; }
  bool hung_up() override;

 private:
  void drain();
  void note(int signal_number);
  int fd_ = -1;
  bool break_ = false;
  bool hangup_ = false;
  sigset_t watched_{};
  sigset_t old_mask_{};
  struct sigaction old_pipe_ {};
  struct sigaction old_xfsz_ {};
};

// A watcher that no signal reaches, for tests; hang_up() and press_break() make them happen.
class ScriptedSignals : public SignalWatcher {
 public:
  Signal take() override;
  void forget_break() override { break_ = false; }
  int fd() const override { return -1; }
  void hang_up() override { hangup_ = true; }
  bool hung_up() override { return hangup_; }
  void press_break() { break_ = true; }

 private:
  bool break_ = false;
  bool hangup_ = false;
};

}  // namespace vornak
