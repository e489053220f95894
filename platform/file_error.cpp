/*
 * Turns errno values into the meanings callers act on, and keeps the number for the message. A
 * failed call's errno goes through one switch; the named failures bypass it and pair a fault with
 * a fixed errno. Nothing here reads the global errno, so a caller passes it in before another call
 * can change it.
 */
#include "platform/file_error.h"

#include <cerrno>
#include <cstring>

namespace vornak {

namespace {

FileFault file_fault(int error) {
  switch (error) {
    case ENOENT: return FileFault::Missing;
    case ENOTDIR:
    case ELOOP: return FileFault::NotADirectory;
    case EISDIR: return FileFault::IsADirectory;
    // What an open that does not wait gets for a FIFO without a reader, or a socket.
    case ENXIO: return FileFault::NotRegularFile;
    case EEXIST: return FileFault::Exists;
    case EMFILE:
    case ENFILE: return FileFault::TooManyOpen;
    case ENOSPC:
    case EDQUOT: return FileFault::NoRoom;
    case EFBIG: return FileFault::TooLarge;
    case EROFS: return FileFault::ReadOnly;
    case EACCES: return FileFault::Denied;
    case EPERM: return FileFault::NotPermitted;
    case ETXTBSY: return FileFault::Busy;
    case EIO: return FileFault::DeviceError;
    case ENAMETOOLONG: return FileFault::NameTooLong;
    // What GlusterFS answers for a descriptor whose file the server does not know.
    case ESTALE:
    case EBADFD: return FileFault::Stale;
    case ENOMEM:
    case EAGAIN: return FileFault::Exhausted;
    case ENOLCK: return FileFault::NoLocks;
    // On Linux EOPNOTSUPP has the same value, so this label covers both and a second one would not
    // compile.
    case ENOTSUP: return FileFault::Unsupported;
    default: return FileFault::Other;
  }
}

}  // namespace

// Given 0, this yields a value whose failed() is false.
FileError FileError::from_errno(int error) {
  return {file_fault(error), error};
}

FileError FileError::short_write() {
  return {FileFault::NoRoom, ENOSPC};
}
FileError FileError::cannot_sync() {
  return {FileFault::NotSyncable, EINVAL};
}
// EWOULDBLOCK equals EAGAIN on Linux, so from_errno() would report a held lock as Exhausted.
FileError FileError::held() {
  return {FileFault::Held, EWOULDBLOCK};
}
FileError FileError::unnamed_unsupported() {
  return {FileFault::Unsupported, ENOTSUP};
}
FileError FileError::exists() {
  return {FileFault::Exists, EEXIST};
}
FileError FileError::device_error() {
  return {FileFault::DeviceError, EIO};
}
FileError FileError::is_a_directory() {
  return {FileFault::IsADirectory, EISDIR};
}
FileError FileError::not_regular_file() {
  return {FileFault::NotRegularFile, ENXIO};
}
FileError FileError::refused() {
  return {FileFault::Refused, EPERM};
}

// Tests the fault, so from_errno(ENXIO) gets these words too instead of strerror's "No such device
// or address".
std::string FileError::text() const {
  if (fault_ == FileFault::NotRegularFile) return "not a regular file";
  return std::strerror(errno_);
}

}  // namespace vornak
