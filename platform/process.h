// Starting another program and waiting for it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_error.h"
#include "platform/signals.h"
#include "platform/waiter.h"

namespace vornak {

class ProcessRunner {
 public:
  enum class Outcome { Ran, NoMemory, CannotStart };
  using OutputHandler = std::function<void(std::string_view)>;

  virtual ~ProcessRunner() = default;
  // Runs the executable at path with these arguments (argv[0] first) in the directory (the file
  // system's current one), directly, never through a shell, with the signal handling of a
  // fresh process, and waits until it ends; its exit
  // status is not reported. Its standard input is the runner's to choose. With an output handler,
  // its standard output and error come through a pipe to the handler as they arrive; without one,
  // they are the program's own. The wait ends when the program ends, whatever a process it left
  // behind still holds, or when the caller hangs up: the program is then left to finish on its own.
  virtual Outcome run(const std::string& path, const std::vector<std::string>& argv,
                      const std::string& directory, const OutputHandler* output) = 0;
};

// Whether path names a regular file that this process may execute.
bool is_executable_file(const std::string& path);

// Starts the executable at path with these arguments (argv[0] first), directly, never through a
// shell, with an empty signal mask and SIGINT, SIGHUP, SIGTERM, SIGPIPE and SIGXFSZ back to
// their defaults. `input` becomes its standard input and `output` its standard output and error;
// -1 leaves that stream the program's own. It starts in `directory`; empty: this process's own.
// The child's pid, or posix_spawn's failure.
FileResult<pid_t> start_program(const std::string& path, const std::vector<std::string>& argv,
                                int input, int output, const std::string& directory = {});

// start_program(); the wait for its end (a pidfd; without one, a look now and then) and for its
// output is the waiter's.
// NoMemory when the system cannot make a process (EAGAIN, ENOMEM) or the pipe for its output;
// CannotStart when the file cannot be executed.
class PosixProcessRunner : public ProcessRunner {
 public:
  // What a program reads: this process's standard input (a terminal lent to it), or nothing
  // (/dev/null), so that it can never read or hold a caller's connection or redirected input.
  enum class Input { Shared, Nothing };
  PosixProcessRunner(Waiter& waiter, SignalWatcher& signals, Input input = Input::Shared)
      : waiter_(waiter), signals_(signals), input_(input) {}
  Outcome run(const std::string& path, const std::vector<std::string>& argv,
              const std::string& directory, const OutputHandler* output) override;

 private:
  Waiter& waiter_;
  SignalWatcher& signals_;
  Input input_;
};

}  // namespace vornak
