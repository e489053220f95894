// Runs the built vornak executable with a TCP connection on the loopback address as its
// standard input and output, or on the descriptor a drop file names, the ways a host that hands
// over its caller's socket runs a door. The test holds the other end, as the caller's client.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/program.h"

namespace vornak::test {

class SocketRun {
 public:
  // Who hands the connection to the program: the test itself; the test as a host that names it
  // in DOOR32.SYS (the socket on descriptor kDropFileHandle and /dev/null on 0, 1 and 2, or
  // standard error in the options' error file; the test writes the drop file); or socat(1) as a
  // host would (it connects to the test and runs the program on that socket).
  enum class Host { Test, DropFile, Socat };
  static constexpr int kDropFileHandle = 21;

  // buffer_bytes: the size asked for the socket buffers of the connection, the program's for
  // sending and the client's for receiving (0: the system's own, which grow); small ones make
  // a client that stops reading hold up the program's output soon.
  SocketRun(const RunOptions& options, Host host, int buffer_bytes = 0);
  ~SocketRun();
  SocketRun(const SocketRun&) = delete;
  SocketRun& operator=(const SocketRun&) = delete;

  void send(const std::string& bytes);
  // Reads what the program sends until `text` is among it; false if the time runs out first.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Reads what the program sends until the condition holds; false if the time runs out first.
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Reads until nothing has come for `quiet`.
  void wait_quiet(std::chrono::milliseconds quiet);
  // Whether the other side has closed the connection (every holder of it).
  bool closed() const { return closed_; }
  // The client ends the connection: an orderly close of its sending side (the client still
  // reads what comes), or an abort that resets the connection.
  void close_sending();
  void reset();
  // Reads until the program has closed its end, then waits for it; the exit code, -1 if it
  // had to be killed.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
  const std::string& received() const { return received_; }
  int pid() const { return pid_; }

 private:
  bool pump(std::chrono::milliseconds wait);  // false at the end of the connection

  int client_ = -1;
  int pid_ = -1;
  int exit_code_ = -2;  // -2: still running
  std::string received_;
  bool closed_ = false;
};

// A DOOR32.SYS as a host writes it: the kind of connection on line 1 (0 local, 2 telnet), the
// socket handle on line 2, the caller's alias on line 7; CR LF line ends.
std::string door32_sys_file(const std::string& kind, const std::string& handle,
                            const std::string& alias);

// A socket listening on 127.0.0.1, at a port the system picks (stored in `port`).
int listen_on_loopback(int& port);
// A connection to that port, its receive buffer of that size (0: the system's); throws if there
// is none.
int connect_to_loopback(int port, int receive_buffer = 0);
// Whether a socket listens on 127.0.0.1 at the port, or on every address there (read from
// /proc/net/tcp, since a test connection would take a listener's only caller).
bool listening_on_loopback(int port);
// The next connection to the listener; -1 if none came within the time.
int accept_within(int listener, std::chrono::milliseconds timeout);

// The path of a program found on PATH or in the system directories, "" if there is none.
std::string find_program(const std::string& name);

}  // namespace vornak::test
