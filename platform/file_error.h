// What a failed call of the system means. The platform makes every failure it reports (of a
// file, a lock, a pipe, a program it starts) into this one value: from the errno a call failed
// with in FileError::from_errno() alone, or, where a call's errno means something of that call's
// own (a lock someone else holds, a file that cannot be synced), as the failure the call names.
// The services map a meaning to their run-time errors and never see an errno.
#pragma once

#include <string>

namespace vornak {

enum class FileFault {
  Missing,         // the file, or a directory on the way, is not there (ENOENT)
  NotADirectory,   // a part of the path is no directory, or its links loop (ENOTDIR, ELOOP)
  IsADirectory,    // a directory where a file is wanted (EISDIR)
  NotRegularFile,  // a FIFO, a device or a socket where a regular file is wanted (ENXIO)
  Exists,          // something already has the name a new file was to have (EEXIST)
  TooManyOpen,     // this process or the system has too many files open (EMFILE, ENFILE)
  NoRoom,          // the disk or the quota is full; a short write counts so (ENOSPC, EDQUOT)
  TooLarge,        // the file would grow past what it may hold (EFBIG)
  ReadOnly,        // the file system is mounted read-only (EROFS)
  Denied,          // the permissions do not let this user do it (EACCES)
  NotPermitted,    // the system lets no one without a privilege do it (EPERM)
  Busy,            // the file is a program being run (ETXTBSY)
  DeviceError,     // the device failed (EIO)
  NameTooLong,     // the name is longer than the system takes (ENAMETOOLONG)
  Stale,           // the file a descriptor was open on is gone from its server (ESTALE, EBADFD)
  Exhausted,       // the system has no memory or process left for it now (ENOMEM, EAGAIN)
  Held,            // the lock is held by someone else, and try_lock() does not wait for it
  NoLocks,         // this file system takes no locks (ENOLCK)
  NotSyncable,     // the file cannot be synced: a device, a pipe
  Unsupported,     // the file system cannot do what was asked, such as an unnamed file (ENOTSUP)
  Refused,         // the program's own rules refuse it: another user's link, file or name
  Other,           // anything else
};

// A failure of a system call, or none: what it means and the words for it.
class FileError {
 public:
  FileError() = default;  // no failure
  // The failure a call's errno tells, where the call gives it no meaning of its own.
  static FileError from_errno(int error);

  // The failures the platform names itself, each in the words of the errno closest to it.
  static FileError short_write();          // a write that took nothing more: the disk is full
  static FileError cannot_sync();          // sync() of a file that cannot be synced
  static FileError held();                 // try_lock() of a lock someone else holds
  static FileError unnamed_unsupported();  // open_unnamed() where no such file can be made
  static FileError exists();               // a new file's name that something has already
  static FileError device_error();         // a read that found nothing where bytes must be
  static FileError is_a_directory();       // a directory where a file is wanted
  static FileError not_regular_file();     // "not a regular file"
  static FileError refused();              // another user's link or file, with its line told

  bool failed() const { return errno_ != 0; }
  FileFault fault() const { return fault_; }
  // The words a refusal line or a message uses.
  std::string text() const;

  bool operator==(const FileError&) const = default;

 private:
  FileError(FileFault fault, int error) : fault_(fault), errno_(error) {}
  FileFault fault_ = FileFault::Other;
  int errno_ = 0;  // whose words text() says; 0 when nothing failed
};

// The result of a system call: a value, or the failure.
template <class T>
struct FileResult {
  T value{};
  FileError error;
  bool ok() const { return !error.failed(); }
};

}  // namespace vornak
