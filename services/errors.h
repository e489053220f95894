// Run-time errors: the one way a primitive reports a failure; and the break key and the hangup,
// which end the run.
#pragma once

#include <exception>
#include <string_view>

namespace vornak {

// Every run-time error the program can meet, numbered as its messages are.
enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  ResumeWithoutError = 20,
  DeviceFault = 25,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIOError = 57,
  DiskFull = 61,
  InputPastEnd = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The fixed message of an error, as the fatal stop shows it.
std::string_view error_message(ErrorCode code);

// A run-time error on its way to the error trap.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(ErrorCode code) : code_(code) {}
  ErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  const char* what() const noexcept override { return error_message(code_).data(); }

 private:
  ErrorCode code_;
};

[[noreturn]] void raise(ErrorCode code);

// The break key (SIGINT, or Ctrl-C while a line is edited). Not a run-time error: no trap takes it.
struct BreakKey {};

// The caller is gone (SIGHUP, SIGTERM, a terminal that closed): end quietly, writing nothing more.
struct Hangup {};

}  // namespace vornak
