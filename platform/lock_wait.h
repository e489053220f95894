// Waiting for a file's lock that another run may hold for as long as its mail tool runs, so
// that the break key, a hangup or SIGTERM still ends the wait at once.
#pragma once

#include <chrono>
#include <optional>

#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/waiter.h"

namespace vornak {

enum class LockWait {
  Held,     // the descriptor holds the lock
  NoLocks,  // the file system cannot lock this file: go on without
  Lost,     // the descriptor's file is no longer the one its name leads to: open it again
  Busy,     // still held by someone else when the wait's time was up
  Break,    // the break key came first (taken from the watcher)
  Hangup,   // the caller went first
};

// The longest a run waits for a lock that someone else holds. Whoever may read a file may take
// its lock, and hold it for as long as they like; a run's waits stay this short whoever it is.
inline constexpr std::chrono::seconds kLongestLockWait{2};
// The longest a run waits in a queue of others that take the lock in turn, each turn within
// kLongestLockWait of the one before: nodes that finish together, each holding the notice's
// lock while its mail tool runs.
inline constexpr std::chrono::seconds kLongestLockQueue{30};

// Takes the whole file's lock on the descriptor, waiting while someone else holds it, until
// `give_up_at` (then Busy; nullopt: without end). A network file system may refuse the lock
// of a file created by two machines at the same moment, on the descriptor of the create that
// lost at the server: that is Lost, not NoLocks.
LockWait wait_for_lock(FileSystem& fs, int fd, SignalWatcher& signals, Waiter& waiter,
                       std::optional<Waiter::Time> give_up_at = std::nullopt);

// Whether a lock refused so comes of such a lost descriptor.
bool descriptor_lost(const FileError& error);

// The pause between two looks at a lock, cut short by a signal: what came, or Signal::None.
Signal pause_between_looks(SignalWatcher& signals, Waiter& waiter);

}  // namespace vornak
