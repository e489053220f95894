#include "platform/lock_wait.h"

namespace vornak {

namespace {

// Nothing tells when another process lets a lock go; a look this often costs nothing.
constexpr std::chrono::milliseconds kLookAgain{20};

}  // namespace

LockWait wait_for_lock(FileSystem& fs, int fd, SignalWatcher& signals, Waiter& waiter) {
  for (;;) {
    const FileResult<int> tried = fs.try_lock(fd);
    if (tried.ok()) return LockWait::Held;
    if (tried.error.fault() != FileFault::Held) return LockWait::NoLocks;
    switch (signals.take()) {
      case Signal::None: break;
      case Signal::Break: return LockWait::Break;
      case Signal::Hangup: return LockWait::Hangup;
    }
    // A signal that arrives meanwhile ends the pause.
    waiter.wait({}, waiter.now() + kLookAgain);
  }
}

}  // namespace vornak
