// What a failed call of the file system means. The errno a call fails with is read in this one
// place; the services map a meaning to their run-time errors and name no errno value of their own.
#pragma once

#include <string>

namespace vornak {

enum class FileFault {
  Missing,        // the file, or a directory on the way, is not there (ENOENT)
  NotADirectory,  // a part of the path is no directory, or its links loop (ENOTDIR, ELOOP)
  IsADirectory,   // a directory where a file is wanted (EISDIR)
  Exists,         // something already has the name a new file was to have (EEXIST)
  TooManyOpen,    // this process or the system has too many files open (EMFILE, ENFILE)
  NoRoom,         // the disk or the quota is full; a short write counts so (ENOSPC, EDQUOT)
  TooLarge,       // the file would grow past what it may hold (EFBIG)
  ReadOnly,       // the file system is mounted read-only (EROFS)
  Busy,           // the file is a program being run (ETXTBSY)
  DeviceError,    // the device failed (EIO)
  NameTooLong,    // the name is longer than the system takes (ENAMETOOLONG)
  Held,           // the lock is held by someone else, and try_lock() does not wait for it
  NoLocks,        // this file system takes no locks (ENOLCK)
  NotSyncable,    // the file cannot be synced: a device, a pipe
  Unsupported,    // the file system cannot do what was asked, such as an unnamed file (ENOTSUP)
  Refused,        // the program's own rules refuse it: another user's link or file
  Other,          // anything else: not permitted, not a regular file...
};

// A failure of a file system call, or none: what it means and the words for it.
class FileError {
 public:
  FileError() = default;  // no failure
  // The failure a call's errno tells, where the call gives it no meaning of its own.
  static FileError from_errno(int error);

  // The failures the file system names itself, each with the errno whose words it uses.
  static FileError short_write();          // a write that took nothing more: the disk is full
  static FileError cannot_sync();          // sync() of a file that cannot be synced
  static FileError held();                 // try_lock() of a lock someone else holds
  static FileError unnamed_unsupported();  // open_unnamed() where no such file can be made
  static FileError exists();               // a new file's name that something has already
  static FileError device_error();         // a read that found nothing where bytes must be
  static FileError is_a_directory();       // a directory where a file is wanted
  static FileError refused();              // another user's link or file, with its line told

  bool failed() const { return errno_ != 0; }
  FileFault fault() const { return fault_; }
  // The errno it was made from (0 when nothing failed), for the words and for tests.
  int system() const { return errno_; }
  // The words a refusal line or a message uses.
  std::string text() const;

  bool operator==(const FileError&) const = default;

 private:
  FileError(FileFault fault, int error) : fault_(fault), errno_(error) {}
  FileFault fault_ = FileFault::Other;
  int errno_ = 0;
};

// The result of a file system call: a value, or the failure.
template <class T>
struct FileResult {
  T value{};
  FileError error;
  bool ok() const { return !error.failed(); }
};

}  // namespace vornak
