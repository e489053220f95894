#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "platform/descriptor.h"

extern char** environ;

namespace vornak {

namespace {

// The spawn attributes and file actions, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // The child starts with the signal handling of a fresh process: this program blocks the
    // break and hangup signals and ignores SIGPIPE and SIGXFSZ, and the child would inherit
    // both the mask and the ignoring.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard input comes from fd (which closes itself on exec).
  void take_input_from(int fd) { posix_spawn_file_actions_adddup2(&actions_, fd, STDIN_FILENO); }
  // Standard output and error both go to fd (which closes itself on exec).
  void send_output_to(int fd) {
    posix_spawn_file_actions_adddup2(&actions_, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, fd, STDERR_FILENO);
  }
  // The child changes into the directory before it executes the program.
  void start_in(const std::string& directory) {
    posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
  }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// What a program that has ended may still have in its pipe, read without waiting: a process
// it left behind may hold the pipe open and go on writing, so there is a bound.
constexpr std::size_t kLeftOverLimit = 256 * 1024;
// Taken at one go while it runs, so that a program that never stops writing cannot keep a
// hangup from being looked at.
constexpr std::size_t kPassLimit = 64 * 1024;

// Hands the handler what the pipe holds now. False once the pipe is at its end (every writer
// gone) or has failed.
bool pass_on(int fd, const ProcessRunner::OutputHandler& output, std::size_t limit) {
  char buffer[4096];
  for (std::size_t passed = 0; passed < limit;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      output(std::string_view(buffer, static_cast<std::size_t>(n)));
      passed += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

int open_pidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Without a pidfd (a kernel before 5.3, or a sandbox that refuses the call) nothing tells when
// the program ends: it is looked for this often.
constexpr std::chrono::milliseconds kLookAgain{20};

// Collects the exit status of the program if it has ended; whether it had.
bool reaped(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Reaped by someone else: it has ended all the same.
  return done == pid || (done < 0 && errno == ECHILD);
}

}  // namespace

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

FileResult<pid_t> start_program(const std::string& path, const std::vector<std::string>& argv,
                                int input, int output, const std::string& directory) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  if (input >= 0) setup.take_input_from(input);
  if (output >= 0) setup.send_output_to(output);
  if (!directory.empty()) setup.start_in(directory);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), args.data(), environ);
  if (error != 0) return {pid, FileError::from_errno(error)};
  return {pid, {}};
}

ProcessRunner::Outcome PosixProcessRunner::run(const std::string& path,
                                               const std::vector<std::string>& argv,
                                               const std::string& directory,
                                               const OutputHandler* output) {
  Descriptor nothing(input_ == Input::Nothing ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
  if (input_ == Input::Nothing && nothing.get() < 0) return Outcome::NoMemory;
  int pipe_fds[2] = {-1, -1};
  if (output && pipe2(pipe_fds, O_CLOEXEC) != 0) return Outcome::NoMemory;
  const FileResult<pid_t> started =
      start_program(path, argv, nothing.get(), pipe_fds[1], directory);
  nothing.reset();
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (!started.ok()) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    return started.error.fault() == FileFault::Exhausted ? Outcome::NoMemory : Outcome::CannotStart;
  }
  const pid_t pid = started.value;

  Descriptor from_program(pipe_fds[0]);
  // The read end is this program's own, so it can be made non-blocking for good.
  if (output) fcntl(from_program.get(), F_SETFL, O_NONBLOCK);
  Descriptor ended(open_pidfd(pid));

  for (;;) {
    Waiter::Watch watches[2];
    std::size_t count = 0;
    if (ended.get() >= 0) watches[count++] = {ended.get(), Waiter::For::Input};
    if (from_program.get() >= 0) watches[count++] = {from_program.get(), Waiter::For::Input};
    std::optional<Waiter::Time> look_again;
    if (ended.get() < 0) look_again = waiter_.now() + kLookAgain;
    if (waiter_.wait(std::span(watches, count), look_again) == Waiter::Outcome::Woken) {
      // The caller has gone: the door ends now, and the program is left to finish (and to
      // be reaped by whoever inherits it).
      if (signals_.hung_up()) return Outcome::Ran;
      continue;
    }
    const bool program_ended = ended.get() >= 0 ? watches[0].ready : reaped(pid);
    if (from_program.get() >= 0 && (watches[count - 1].ready || program_ended)) {
      if (!pass_on(from_program.get(), *output, program_ended ? kLeftOverLimit : kPassLimit))
        from_program.reset();
    }
    if (program_ended) break;
  }
  // A pidfd that is readable: the program has ended, and this does not wait.
  if (ended.get() >= 0) reaped(pid);
  return Outcome::Ran;
}

}  // namespace vornak
