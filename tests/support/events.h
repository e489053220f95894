// Waiting for what a run does, on kernel events instead of sleeps: a name appearing or opened in
// a directory (inotify), a child's end (pidfd).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vornak::test {

// Events in one directory (IN_OPEN, IN_MOVED_TO, ...), from the moment this is made.
class DirectoryEvents {
 public:
  DirectoryEvents(const std::string& directory, std::uint32_t events);
  ~DirectoryEvents();
  DirectoryEvents(const DirectoryEvents&) = delete;
  DirectoryEvents& operator=(const DirectoryEvents&) = delete;

  // Whether an event came for the name within the time.
  bool wait_for(const std::string& name, std::chrono::milliseconds timeout);

 private:
  int fd_;
};

// The exit code in a wait status; -1 for a child that a signal ended.
int exit_code_of(int status);

// The end of a child process, to wait on: a pidfd that becomes readable when it ends.
class ChildEnd {
 public:
  explicit ChildEnd(int pid);
  ~ChildEnd();
  ChildEnd(const ChildEnd&) = delete;
  ChildEnd& operator=(const ChildEnd&) = delete;
  // Its exit code (-1 if a signal ended it or it is no child) once it has ended; nullopt before.
  std::optional<int> collect();
  // Waits until it may have ended, `also` is readable, or the time is over; whether either
  // happened.
  bool wait(std::chrono::milliseconds at_most, int also = -1);
  // Whether its end can be waited for at all (the kernel gave a pidfd).
  bool watchable() const { return fd_ >= 0; }

 private:
  int pid_;
  int fd_;
};

// Whether the child has not yet ended (it is not even a zombie waiting to be reaped).
bool running(pid_t pid);

// How long the child took to end, counted from `since`, seen through its pidfd without reaping
// it; nullopt if it had not ended within the limit.
std::optional<std::chrono::microseconds> time_to_end(pid_t pid,
                                                     std::chrono::steady_clock::time_point since,
                                                     std::chrono::milliseconds limit);

}  // namespace vornak::test
