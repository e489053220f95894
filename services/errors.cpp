/*
 * Gives each run-time error its fixed message and throws the error as a RuntimeError, whose what()
 * comes back here for the text.
 */
#include "services/errors.h"

namespace vornak {

// Each view is of a string literal, so it stays valid for the whole run and ends in a 0, which
// what() needs when it hands out data() as a C string.
std::string_view error_message(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall: return "Illegal function call";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::ResumeWithoutError: return "RESUME without error";
    case ErrorCode::DeviceFault: return "Device fault";
    case ErrorCode::BadFileNameOrNumber: return "Bad file name or number";
    case ErrorCode::FileNotFound: return "File not found";
    case ErrorCode::BadFileMode: return "Bad file mode";
    case ErrorCode::FileAlreadyOpen: return "File already open";
    case ErrorCode::DeviceIOError: return "Device I/O error";
    case ErrorCode::DiskFull: return "Disk full";
    case ErrorCode::InputPastEnd: return "Input past end of file";
    case ErrorCode::BadFileName: return "Bad file name";
    case ErrorCode::TooManyFiles: return "Too many files";
    case ErrorCode::DeviceUnavailable: return "Device unavailable";
    case ErrorCode::PermissionDenied: return "Permission denied";
    case ErrorCode::DiskNotReady: return "Disk not ready";
    case ErrorCode::DiskMediaError: return "Disk-media error";
    case ErrorCode::PathFileAccessError: return "Path/File access error";
    case ErrorCode::PathNotFound: return "Path not found";
  }
  // Reached by a number without a case, such as 21 cast to ErrorCode.
  return "Unprintable error";
}

// Never returns, so callers can use it as the end of a failed check.
void raise(ErrorCode code) {
  throw RuntimeError(code);
}

}  // namespace vornak
