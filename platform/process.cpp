#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // Standard output and error both go to fd (which closes itself on exec).
  void send_output_to(int fd) {
    posix_spawn_file_actions_adddup2(&actions_, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, fd, STDERR_FILENO);
  }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

void close_quietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

ProcessRunner::Outcome PosixProcessRunner::run(const std::string& path,
                                               const std::vector<std::string>& argv,
                                               const OutputHandler* output) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  int pipe_fds[2] = {-1, -1};
  if (output) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Outcome::NoMemory;
    setup.send_output_to(pipe_fds[1]);
  }

  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), args.data(), environ);
  close_quietly(pipe_fds[1]);
  if (error != 0) {
    close_quietly(pipe_fds[0]);
    return error == EAGAIN || error == ENOMEM ? Outcome::NoMemory : Outcome::CannotStart;
  }

  if (output) {
    try {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        (*output)(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    } catch (...) {
      // The program goes on with its output unread; it still must not be left a zombie.
      close_quietly(pipe_fds[0]);
      wait_for(pid);
      throw;
    }
    close_quietly(pipe_fds[0]);
  }
  wait_for(pid);
  return Outcome::Ran;
}

}  // namespace vornak
