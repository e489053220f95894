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

// Whether the child has not yet ended (it is not even a zombie waiting to be reaped).
bool running(pid_t pid);

// How long the child took to end, counted from `since`, seen through its pidfd without reaping
// it; nullopt if it had not ended within the limit.
std::optional<std::chrono::microseconds> time_to_end(pid_t pid,
                                                     std::chrono::steady_clock::time_point since,
                                                     std::chrono::milliseconds limit);

}  // namespace vornak::test
