// What the tests that run the door under a real BBS host share: the host's process, a caller
// who comes in over telnet with a terminal of their own, and a look at the doors still running.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/program.h"

namespace vornak::test {

// A file's whole contents; "" when it cannot be read.
std::string file_text(const std::string& path);
bool is_directory(const std::string& path);

// How many processes of the built door run with the directory as their current one.
int doors_running_in(const std::string& directory);
// Waits up to the time for no door to run there; the seconds it took.
double wait_for_no_door_in(const std::string& directory, std::chrono::milliseconds timeout);

// The host's process, its standard output and error in a log file; ended with the test.
class HostProcess {
 public:
  HostProcess(const RunOptions& options, const std::string& log);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Waits until the host listens for callers on the loopback port; false if it ended first or
  // the time ran out.
  bool ready(int port, std::chrono::seconds timeout) const;
  // What it has written, for a test that fails to show.
  std::string log() const { return file_text(log_); }

 private:
  int pid_ = -1;
  std::string log_;
};

// The caller's terminal: one of today's terminal emulators, which the host sends UTF-8, or a
// BBS terminal, which it sends CP437 (shown here through the CP437 glyph table, since libvterm
// reads UTF-8 alone).
enum class Terminal { Utf8, Cp437 };

// A caller with a telnet client and an 80x25 terminal, scripted. The client agrees to what a
// terminal session needs (binary, the host's echo, no go-ahead, its window size and terminal
// type), refuses every other option, and answers the host's cursor position requests as the
// terminal would.
class TelnetCaller {
 public:
  TelnetCaller(int port, Terminal terminal);
  ~TelnetCaller() { hang_up(); }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  void hang_up();
  void type(const std::string& keys);

  // Reads what comes until the condition holds; false when the time runs out, or the host
  // closes the connection, first.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool wait_for_text(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads until nothing has come for `quiet`.
  void wait_quiet(std::chrono::milliseconds quiet);
  // Whether the host has closed the connection.
  bool closed() const { return closed_; }

  std::string screen_text() const;  // each row's glyphs, in UTF-8
  std::string dump() const { return screen_.dump(); }
  // Every byte shown so far, telnet taken out (before the CP437 glyph table).
  const std::string& data() const { return data_; }

 private:
  void send(const std::string& bytes);
  bool pump(std::chrono::milliseconds wait);  // false once the host has closed the connection
  void take(unsigned char byte, std::string& shown);

  int fd_ = -1;
  Terminal terminal_;
  Emulator screen_;
  std::string command_;
  std::string data_;
  bool closed_ = false;
  bool answered_do_[256] = {};
  bool answered_will_[256] = {};
};

}  // namespace vornak::test
