/*
 * Waits in poll on inotify and pidfd descriptors, with a time limit. A DirectoryEvents must exist
 * before the action it is to see. For a child, waiting and reaping are separate: ChildEnd::collect
 * takes the exit status, while running and time_to_end leave it to be collected.
 */
#include "tests/support/events.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vornak::test {

using Clock = std::chrono::steady_clock;

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

DirectoryEvents::DirectoryEvents(const std::string& directory, std::uint32_t events)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (fd_ >= 0) inotify_add_watch(fd_, directory.c_str(), events);
}

DirectoryEvents::~DirectoryEvents() {
  if (fd_ >= 0) close(fd_);
}

bool DirectoryEvents::wait_for(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so the added millisecond keeps the last part of one from becoming
    // a busy loop of zero waits.
    if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    // One read can bring several records of varying length, the padded name included in len. A
    // match drops the records after it in this buffer.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

bool running(pid_t pid) {
  siginfo_t info{};
  // With WNOHANG, success and a process number still 0 mean that the child runs on.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

ChildEnd::ChildEnd(int pid) : pid_(pid), fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

ChildEnd::~ChildEnd() {
  if (fd_ >= 0) close(fd_);
}

std::optional<int> ChildEnd::collect() {
  int status = 0;
  // This reaps the child, so a further call after the code was given returns -1.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) return exit_code_of(status);
  if (done < 0 && errno != EINTR) return -1;
  return std::nullopt;
}

bool ChildEnd::wait(std::chrono::milliseconds at_most, int also) {
  // Without a pidfd (an old kernel) the wait is cut into short slices.
  pollfd fds[2] = {{fd_, POLLIN, 0}, {also, POLLIN, 0}};
  const auto slice = fd_ >= 0 ? at_most : std::min(at_most, std::chrono::milliseconds(2));
  // poll takes a negative time as no limit, hence the floor of 0. It also ignores negative
  // descriptors, so a missing pidfd or `also` does no harm.
  return poll(fds, 2, static_cast<int>(std::max(slice.count(), 0L))) > 0;
}

std::optional<std::chrono::microseconds> time_to_end(pid_t pid, Clock::time_point since,
                                                     std::chrono::milliseconds limit) {
  ChildEnd end(pid);
  if (!end.watchable() || !end.wait(limit)) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since);
}

}  // namespace vornak::test
