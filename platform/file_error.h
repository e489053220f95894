// What a failed call of the file system means: its errno read in this one place, so that the
// services map a meaning to their run-time errors and no errno value of their own.
#pragma once

namespace vornak {

enum class FileFault {
  Missing,        // the file, or a directory on the way, is not there (ENOENT)
  NotADirectory,  // a part of the path is no directory, or its links loop (ENOTDIR, ELOOP)
  TooManyOpen,    // this process or the system has too many files open (EMFILE, ENFILE)
  NoRoom,         // the disk or the quota is full; a short write counts so (ENOSPC, EDQUOT)
  TooLarge,       // the file would grow past what it may hold (EFBIG)
  ReadOnly,       // the file system is mounted read-only (EROFS)
  Busy,           // the file is a program being run (ETXTBSY)
  DeviceError,    // the device failed (EIO)
  NameTooLong,    // the name is longer than the system takes (ENAMETOOLONG)
  Other,          // anything else: refused, not a regular file, another user's link...
};

FileFault file_fault(int error);

}  // namespace vornak
