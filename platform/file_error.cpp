#include "platform/file_error.h"

#include <cerrno>

#include "platform/file_open.h"

namespace vornak {

namespace {

FileFault file_fault(int error) {
  switch (error) {
    case ENOENT: return FileFault::Missing;
    case ENOTDIR:
    case ELOOP: return FileFault::NotADirectory;
    case EISDIR: return FileFault::IsADirectory;
    case EEXIST: return FileFault::Exists;
    case EMFILE:
    case ENFILE: return FileFault::TooManyOpen;
    case ENOSPC:
    case EDQUOT: return FileFault::NoRoom;
    case EFBIG: return FileFault::TooLarge;
    case EROFS: return FileFault::ReadOnly;
    case ETXTBSY: return FileFault::Busy;
    case EIO: return FileFault::DeviceError;
    case ENAMETOOLONG: return FileFault::NameTooLong;
    case ENOLCK: return FileFault::NoLocks;
    case ENOTSUP: return FileFault::Unsupported;
    default: return FileFault::Other;
  }
}

}  // namespace

FileError FileError::from_errno(int error) {
  return {file_fault(error), error};
}

FileError FileError::short_write() {
  return {FileFault::NoRoom, ENOSPC};
}
FileError FileError::cannot_sync() {
  return {FileFault::NotSyncable, EINVAL};
}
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
FileError FileError::refused() {
  return {FileFault::Refused, kUntrustedFile};
}

std::string FileError::text() const {
  return file_error_text(errno_);
}

}  // namespace vornak
