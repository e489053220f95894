#include "platform/file_error.h"

#include <cerrno>

namespace vornak {

FileFault file_fault(int error) {
  switch (error) {
    case ENOENT: return FileFault::Missing;
    case ENOTDIR:
    case ELOOP: return FileFault::NotADirectory;
    case EMFILE:
    case ENFILE: return FileFault::TooManyOpen;
    case ENOSPC:
    case EDQUOT: return FileFault::NoRoom;
    case EFBIG: return FileFault::TooLarge;
    case EROFS: return FileFault::ReadOnly;
    case ETXTBSY: return FileFault::Busy;
    case EIO: return FileFault::DeviceError;
    case ENAMETOOLONG: return FileFault::NameTooLong;
    default: return FileFault::Other;
  }
}

}  // namespace vornak
