/*
 * Runs a program on one end of a loopback TCP connection while the test drives the other. The
 * constructor makes the connection and forks; the child puts the socket on the descriptors the
 * program will use, or lets socat do so, and the parent keeps the caller's end in client_. What
 * the program sends comes in through pump, which appends it to received_, so the waiting methods
 * see the whole history. wait_exit reaps the child and stores its code in exit_code_, from which
 * the destructor knows whether a child is left to kill.
 */
#include "tests/support/socket_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vornak::test {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int connect_to_loopback(int port, int receive_buffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Before the connection, so that the window offered follows it.
  if (fd >= 0 && receive_buffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to 127.0.0.1");
  return fd;
}

int listen_on_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0 at bind, which lets the system pick a free one; getsockname
  // then reads back which it was.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return fd;
}

bool listening_on_loopback(int port) {
  std::ifstream table("/proc/net/tcp");
  char loopback[32], any[32];
  std::snprintf(loopback, sizeof loopback, " 0100007F:%04X ", port);
  std::snprintf(any, sizeof any, " 00000000:%04X ", port);
  for (std::string line; std::getline(table, line);)
    if ((line.find(loopback) != std::string::npos || line.find(any) != std::string::npos) &&
        line.find(" 0A ") != std::string::npos)
      return true;
  return false;
}

int accept_within(int listener, std::chrono::milliseconds timeout) {
  pollfd p{listener, POLLIN, 0};
  // A timeout gives 0 and a failed or interrupted poll -1, so accept4 runs only when a connection
  // is waiting and does not block the test.
  if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

std::string door32_sys_file(const std::string& kind, const std::string& handle,
                            const std::string& alias) {
  return kind + "\r\n" + handle + "\r\n38400\r\nTest host 1.0\r\n1\r\nReal Name\r\n" + alias +
         "\r\n100\r\n60\r\n1\r\n1\r\n";
}

std::string find_program(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    // An unset PATH, or two colons in a row, gives an empty entry; a shell would take it as the
    // current directory, here it is passed over.
    if (dir.empty()) continue;
    const std::string path = dir + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

SocketRun::SocketRun(const RunOptions& options, Host host, int buffer_bytes) {
  // This holds for the whole test process: a write to a connection the program has closed then
  // fails with an error instead of ending the tests.
  signal(SIGPIPE, SIG_IGN);
  int port = 0;
  const int listener = listen_on_loopback(port);
  if (host != Host::Socat) {
    // One thread can connect first and accept afterwards, because the kernel completes the
    // connection in the listener's queue.
    client_ = connect_to_loopback(port, buffer_bytes);
    const int door_side = accept_within(listener, std::chrono::milliseconds(10000));
    close(listener);
    if (door_side < 0) throw std::runtime_error("no connection");
    if (buffer_bytes > 0)
      setsockopt(door_side, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
    pid_ = fork();
    if (pid_ == 0) {
      if (host == Host::DropFile) {
        const int nothing = open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(nothing, fd);
        dup2(door_side, kDropFileHandle);
      } else {
        // The copies dup2 makes lack the close-on-exec flag that door_side carries, so they stay
        // open in the program.
        dup2(door_side, STDIN_FILENO);
        dup2(door_side, STDOUT_FILENO);
      }
      exec_program(options);
    }
    // The parent's copy has to go: while it is open, the client would see no end of the connection
    // when the program exits.
    close(door_side);
  } else {
    // socat connects to the test and, with nofork, becomes the program on that socket.
    RunOptions socat = options;
    socat.program = find_program("socat");
    std::string command = options.program.empty() ? executable_path() : options.program;
    // socat splits the command at spaces and starts its options at a comma, so no argument may
    // hold either. Program /b/vornak with argument john becomes EXEC:/b/vornak john,nofork.
    for (const std::string& a : options.arguments) command += " " + a;
    socat.arguments = {"TCP:127.0.0.1:" + std::to_string(port), "EXEC:" + command + ",nofork"};
    pid_ = fork();
    if (pid_ == 0) exec_program(socat);
    client_ = accept_within(listener, std::chrono::milliseconds(10000));
    close(listener);
    if (client_ < 0) throw std::runtime_error("socat never connected");
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Each send leaves at once, so that two sends reach the program as two pieces.
  const int on = 1;
  setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SocketRun::~SocketRun() {
  if (client_ >= 0) close(client_);
  // Once wait_exit has reaped the child its number may belong to another process, so only an
  // unreaped one is killed, and then waited for so that no zombie stays.
  if (exit_code_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

void SocketRun::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A broken connection ends the sending without a word to the test; so does a call after reset,
    // when client_ is -1.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool SocketRun::pump(std::chrono::milliseconds wait) {
  if (client_ < 0) return false;
  pollfd p{client_, POLLIN, 0};
  // Silence counts as true, the connection being still open, so callers must keep their own
  // deadline.
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[65536];
  const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
  if (n > 0) {
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // Only an orderly end sets closed_; a reset also returns false but leaves it as it was.
  if (n == 0) closed_ = true;
  return n < 0 && errno == EINTR;
}

void SocketRun::wait_quiet(std::chrono::milliseconds quiet) {
  // Each piece that arrives starts the quiet time anew, and there is no overall limit.
  for (;;) {
    const std::size_t before = received_.size();
    if (!pump(quiet) || received_.size() == before) return;
  }
}

bool SocketRun::wait_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    // Short waits let a condition on something other than the output, such as a file, be tested
    // again about every 20 ms.
    if (!pump(std::chrono::milliseconds(20))) return condition();
  }
  return true;
}

bool SocketRun::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The search starts at the beginning of received_, so text that came before the call counts, as
  // does text split between two pieces.
  while (received_.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    if (!pump(std::chrono::milliseconds(20))) return received_.find(text) != std::string::npos;
  }
  return true;
}

void SocketRun::close_sending() {
  shutdown(client_, SHUT_WR);
}

void SocketRun::reset() {
  // Lingering for zero seconds makes close drop unsent data and send a reset in place of the
  // orderly end.
  const linger abort{1, 0};
  setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(client_);
  client_ = -1;
}

int SocketRun::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_ != -2) return exit_code_;
  const auto deadline = Clock::now() + timeout;
  // Reading on keeps a program with much left to send from blocking on a full socket buffer and
  // never exiting. The reaping below gets the same deadline, not a fresh one.
  while (Clock::now() < deadline && pump(std::chrono::milliseconds(20))) {
  }
  exit_code_ = reap(pid_, deadline);
  return exit_code_;
}

}  // namespace vornak::test
