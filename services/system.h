// The command line, the clock, shell commands through the built-in command interpreter, and
// the run's waits for locks.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/lock_wait.h"
#include "platform/platform.h"
#include "services/console.h"

namespace vornak {

// The command text: the arguments joined by single blanks, ended at the first CR or LF, cut to
// 126 characters, leading blanks dropped, a-z in capitals.
std::string command_text_from(const std::vector<std::string>& arguments);
std::string date_text(const LocalTime& t);  // MM-DD-YYYY
std::string time_text(const LocalTime& t);  // HH:MM:SS, rounded to the second (24:00:00 possible)

// A file's lock, held until release() or the end of the object; or none, and then perhaps a
// refusal: the steps the lock was to guard are not to be taken at all (someone else held it for
// longer than a run waits, or the lock file is another user's).
class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  static HeldLock refusal() {
    HeldLock none;
    none.refused_ = true;
    return none;
  }
  HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
  HeldLock& operator=(HeldLock&& other) noexcept;
  ~HeldLock() { release(); }
  void release();
  bool refused() const { return refused_; }

 private:
  FileSystem* fs_ = nullptr;
  int fd_ = -1;
  bool refused_ = false;
};

class System {
 public:
  struct Parts {
    Platform platform;
    Console& console;
    // One line for the SysOp: a lock that was not had in time.
    std::function<void(const std::string& line)> tell_sysop = {};
  };
  System(std::vector<std::string> arguments, Parts parts);

  std::string COMMANDTEXT() const { return command_text_; }
  std::string DATETEXT();
  std::string TIMETEXT();
  // Runs a command through the built-in interpreter: CD, DEL, or a program started directly.
  void RUNSHELL(std::string_view command);
  // Waits until this run alone holds the lock of the file of this DOS name in the current
  // directory, made when missing. The break key or a hangup ends the wait as it ends a wait for
  // a key (BreakKey, Hangup). A lock file whose descriptor lost its file (another machine
  // created it at the same moment) is opened again. Where no lock can be had (the file cannot
  // be made, the file system has no locks), the run goes on without one. A lock file that the
  // file system refuses (another user's, who could hold its lock for ever) is a refusal, and so
  // is a lock that someone else still holds after kLongestLockWait: the SysOp is then told, with
  // `busy_words` (what the run does without it).
  HeldLock lock_file(std::string_view name, std::string_view busy_words);
  // Waits up to kLongestLockWait for the lock of the file open on fd that another run holds,
  // the output brought up to date first: the caller sees the last answer's echo meanwhile.
  LockWait wait_on_lock(int fd);
  // Whether the caller has gone (a hangup, SIGTERM, a connection's end), found without waiting.
  bool caller_gone();
  // Waits `time` unless the caller goes first; false if they went.
  bool pause(std::chrono::milliseconds time);

 private:
  std::string command_text_;
  Parts parts_;
};

}  // namespace vornak
