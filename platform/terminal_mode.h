// The terminal's line discipline: raw for the run, as it was while a shell command runs and at
// every end.
#pragma once

#include <termios.h>

namespace vornak {

class TerminalMode {
 public:
  enum class Start { Raw, AsFound };
  // Puts fd into raw mode when it is a terminal (AsFound: at the first resume()); does nothing
  // otherwise.
  explicit TerminalMode(int fd, Start start = Start::Raw);
  TerminalMode(int fd, Start start, bool is_terminal);  // whether it is a terminal known
  ~TerminalMode();                                      // restores the mode found at the start
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  bool is_terminal() const { return saved_ok_; }
  void suspend();  // the mode found at the start, for a program that shares the terminal
  void resume();   // raw again

 private:
  int fd_;
  bool saved_ok_ = false;
  bool raw_ = false;
  termios saved_{};
};

}  // namespace vornak
