// Running a program with bytes on its standard input, and appending to a private file under
// its lock: what the mail tool asks of the system.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_error.h"

namespace vornak {

struct PipedRun {
  enum class Step { Ended, NoPipe, NotStarted, Lost } step = Step::Ended;
  FileError error{};        // the failure of the step that failed
  int signal = 0;           // Ended: the signal that killed it, or 0
  int exit_status = 0;      // Ended without a signal
  FileError write_error{};  // Ended: the failure of the write of the input, or none
};

// Starts the program at path (argv[0] first) directly, no shell, with `input` on its standard
// input through a pipe, and waits for its end. A reader that goes early makes the write fail
// (a broken pipe), never this process end.
PipedRun run_with_input(const std::string& path, const std::vector<std::string>& argv,
                        std::string_view input);

struct PrivateAppend {
  // Held: another process held the lock for all of the wait.
  enum class Step { Done, Open, Refused, Lock, Held, Write } step = Step::Done;
  FileError error{};    // the failure of the step that failed
  std::string refusal;  // Refused: the file, and why the rules of trust refuse it
};

// How long an append waits for the lock another process holds.
inline constexpr int kPrivateAppendLockSeconds = 2;

// Appends to the file at path, created (mode 0600) when missing, under an exclusive fcntl lock
// held from before the file's end is looked at until the bytes are on the disk. `text_for`
// is told whether the file is empty and given its last two bytes (fewer for a shorter file, or
// where they cannot be read) and says what to append. The file is opened as the door opens a
// file it writes (platform/file_open.h): a regular file only, without waiting, and never another
// user's file or link, which they could read, change or keep locked. A lock held by another
// process for longer than kPrivateAppendLockSeconds fails the append: anyone who may read the
// file can take one.
using AppendText = std::function<std::string(bool empty, std::string_view tail)>;
PrivateAppend append_privately(const std::string& path, const AppendText& text_for);

}  // namespace vornak
