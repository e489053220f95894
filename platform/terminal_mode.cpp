#include "platform/terminal_mode.h"

#include <errno.h>
#include <unistd.h>

namespace vornak {

namespace {

// Every key reaches the program as typed: BBS hosts hand doors a cooked pty that would strip
// bit 7 and swallow Ctrl-C, -Q, -S, -U, -V and -Z.
termios raw_from(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool set_mode(int fd, const termios& t) {
  while (tcsetattr(fd, TCSANOW, &t) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

TerminalMode::TerminalMode(int fd, Start start) : TerminalMode(fd, start, true) {}

TerminalMode::TerminalMode(int fd, Start start, bool is_terminal) : fd_(fd) {
  // Only a terminal has a mode to get (isatty asks the same).
  if (!is_terminal || tcgetattr(fd_, &saved_) != 0) return;
  saved_ok_ = true;
  if (start == Start::Raw) resume();
}

TerminalMode::~TerminalMode() {
  // The terminal may be gone already; there is nothing to do about a failure here.
  suspend();
}

void TerminalMode::suspend() {
  if (!saved_ok_ || !raw_) return;
  set_mode(fd_, saved_);
  raw_ = false;
}

void TerminalMode::resume() {
  if (!saved_ok_ || raw_) return;
  if (set_mode(fd_, raw_from(saved_))) raw_ = true;
}

}  // namespace vornak
