// Waiting for a file's lock that another run may hold for as long as its mail tool runs, so
// that the break key, a hangup or SIGTERM still ends the wait at once.
#pragma once

#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/waiter.h"

namespace vornak {

enum class LockWait {
  Held,     // the descriptor holds the lock
  NoLocks,  // the file system cannot lock this file: go on without
  Lost,     // the descriptor's file is no longer the one its name leads to: open it again
  Break,    // the break key came first (taken from the watcher)
  Hangup,   // the caller went first
};

// Takes the whole file's lock on the descriptor, waiting as long as someone else holds it.
// A network file system may refuse the lock of a file created by two machines at the same
// moment, on the descriptor of the create that lost at the server: that is Lost, not NoLocks.
LockWait wait_for_lock(FileSystem& fs, int fd, SignalWatcher& signals, Waiter& waiter);

// Whether a lock refused so comes of such a lost descriptor.
bool descriptor_lost(const FileError& error);

// The pause between two looks at a lock, cut short by a signal: what came, or Signal::None.
Signal pause_between_looks(SignalWatcher& signals, Waiter& waiter);

}  // namespace vornak
