#include "platform/lock_wait.h"

namespace vornak {

namespace {

// Nothing tells when another process lets a lock go; a look this often costs nothing.
constexpr std::chrono::milliseconds kLookAgain{20};

}  // namespace

// What GlusterFS answers for the lock of a descriptor whose file the server does not know:
// the create of another client won, or the file was removed meanwhile.
bool descriptor_lost(const FileError& error) {
  return error.fault() == FileFault::Missing || error.fault() == FileFault::Stale;
}

LockWait wait_for_lock(FileSystem& fs, int fd, SignalWatcher& signals, Waiter& waiter,
                       std::optional<Waiter::Time> give_up_at) {
  for (;;) {
    const FileResult<int> tried = fs.try_lock(fd);
    if (tried.ok()) return LockWait::Held;
    if (descriptor_lost(tried.error)) return LockWait::Lost;
    if (tried.error.fault() != FileFault::Held) return LockWait::NoLocks;
    if (give_up_at && waiter.now() >= *give_up_at) return LockWait::Busy;
    switch (pause_between_looks(signals, waiter)) {
      case Signal::None: break;
      case Signal::Break: return LockWait::Break;
      case Signal::Hangup: return LockWait::Hangup;
    }
  }
}

Signal pause_between_looks(SignalWatcher& signals, Waiter& waiter) {
  if (const Signal came = signals.take(); came != Signal::None) return came;
  // A signal that arrives meanwhile ends the pause.
  waiter.wait({}, waiter.now() + kLookAgain);
  return Signal::None;
}

}  // namespace vornak
