// The keyboard terminal's mode: raw for the run, given back for shell commands and at the end.
#include "platform/terminal_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace vornak {
namespace {

// Checks that TerminalMode makes a terminal raw, gives its mode back on suspend and destruction,
// and leaves a pipe alone. The fixture sets a cooked mode on the slave side of a pseudo-terminal
// and keeps it in original_ for later comparison. Inner blocks end the object's life while the
// descriptor is still open, so the destructor's work can be read back.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave_, &cooked), 0);
    // A host's cooked line: the very flags that raw mode has to take away.
    cooked.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP;
    cooked.c_oflag |= OPOST;
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    // CSIZE masks several bits, so it is cleared first: CS7 or-ed onto CS8 would still read as
    // CS8.
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &cooked), 0);
    // Read back rather than copied from cooked, because tcsetattr succeeds even when only some of
    // the changes were made.
    original_ = mode();
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  static void expect_raw(const termios& t) {
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
  void expect_original(const termios& t) const {
    EXPECT_EQ(t.c_iflag, original_.c_iflag);
    EXPECT_EQ(t.c_oflag, original_.c_oflag);
    EXPECT_EQ(t.c_lflag, original_.c_lflag);
    EXPECT_EQ(t.c_cflag, original_.c_cflag);
  }

  // Both start at -1 because TearDown runs even when openpty fails, and close(-1) merely returns
  // an error.
  int master_ = -1, slave_ = -1;
  termios original_{};
};

TEST_F(Pty, RawForTheRunAndTheOriginalWhileSuspendedAndAfter) {
  {
    TerminalMode terminal(slave_);
    EXPECT_TRUE(terminal.is_terminal());
    expect_raw(mode());

    terminal.suspend();
    expect_original(mode());
    terminal.suspend();
    expect_original(mode());

    terminal.resume();
    expect_raw(mode());
  }
  expect_original(mode());
}

TEST(TerminalMode, LeavesAnythingButATerminalAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int flags = fcntl(fds[0], F_GETFL);
  {
    TerminalMode not_a_terminal(fds[0]);
    EXPECT_FALSE(not_a_terminal.is_terminal());
    not_a_terminal.suspend();
    not_a_terminal.resume();
  }
  // Still open, its flags as they were, and the bytes through it as written.
  EXPECT_EQ(fcntl(fds[0], F_GETFL), flags);
  ASSERT_EQ(write(fds[1], "a\r\x03", 3), 3);
  char got[4] = {};
  // Asks for four bytes but gets three: a pipe read returns what is there without waiting for
  // more.
  ASSERT_EQ(read(fds[0], got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "a\r\x03");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Pty, AsFoundUntilTheFirstResume) {
  {
    TerminalMode terminal(slave_, TerminalMode::Start::AsFound);
    EXPECT_TRUE(terminal.is_terminal());
    expect_original(mode());
    terminal.resume();
    expect_raw(mode());
  }
  // Here resume() made the terminal raw, not the constructor, and the destructor must still undo
  // it.
  expect_original(mode());
}

}  // namespace
}  // namespace vornak
