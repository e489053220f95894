#include "platform/piped_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/byte_io.h"
#include "platform/file_open.h"
#include "platform/process.h"

namespace vornak {

namespace {

// Writing to a pipe whose reader has gone raises SIGPIPE; with it blocked here the write fails
// with EPIPE instead, and a SIGPIPE left pending is taken before the mask is restored.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  ~SigpipeBlocked() {
    const timespec no_wait{0, 0};
    // The zero timeout only polls: SIGPIPE's number while one is pending, then -1.
    while (sigtimedwait(&pipe_, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_;
  sigset_t saved_;
};

}  // namespace

PipedRun run_with_input(const std::string& path, const std::vector<std::string>& argv,
                        std::string_view input) {
  PipedRun run;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    return {PipedRun::Step::NoPipe, FileError::from_errno(errno)};

  const FileResult<pid_t> started = start_program(path, argv, pipe_fds[0], -1);
  close(pipe_fds[0]);
  if (!started.ok()) {
    close(pipe_fds[1]);
    return {PipedRun::Step::NotStarted, started.error};
  }
  {
    SigpipeBlocked blocked;
    run.write_error = write_all(pipe_fds[1], input);
  }
  close(pipe_fds[1]);

  int status = 0;
  while (waitpid(started.value, &status, 0) < 0) {
    if (errno != EINTR) return {PipedRun::Step::Lost, FileError::from_errno(errno)};
  }
  if (WIFSIGNALED(status))
    run.signal = WTERMSIG(status);
  else
    run.exit_status = WEXITSTATUS(status);
  return run;
}

PrivateAppend append_privately(const std::string& path, const AppendText& text_for) {
  const OpenedFile opened = open_regular_file(path, O_RDWR | O_APPEND | O_CREAT, 0600);
  if (!opened.refusal.empty()) return {PrivateAppend::Step::Refused, opened.error, opened.refusal};
  if (opened.fd < 0) return {PrivateAppend::Step::Open, opened.error, {}};
  const int fd = opened.fd;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Looked at again and again rather than waited for, so that the wait has an end.
  constexpr int kLooksPerSecond = 50;
  for (int look = 0; fcntl(fd, F_SETLK, &lock) != 0; ++look) {
    if (errno == EINTR) continue;
    const bool held = errno == EACCES || errno == EAGAIN;
    if (!held || look >= kPrivateAppendLockSeconds * kLooksPerSecond) {
      const FileError error = held ? FileError::held() : FileError::from_errno(errno);
      close(fd);
      return {held ? PrivateAppend::Step::Held : PrivateAppend::Step::Lock, error, {}};
    }
    const timespec pause{0, 1000000000L / kLooksPerSecond};
    nanosleep(&pause, nullptr);
  }
  std::string tail;
  struct stat st {};
  const bool empty = fstat(fd, &st) != 0 || st.st_size == 0;
  if (!empty) {
    char last[2] = {0, 0};
    const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
    const ssize_t got = pread(fd, last, sizeof last, from);
    tail.assign(last, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  FileError error = write_all(fd, text_for(empty, tail));
  // A file that cannot be synced (not a disk's) holds the bytes all the same.
  if (!error.failed() && fsync(fd) != 0 && errno != EINVAL) error = FileError::from_errno(errno);
  if (close(fd) != 0 && !error.failed()) error = FileError::from_errno(errno);
  if (error.failed()) return {PrivateAppend::Step::Write, error, {}};
  return {};
}

}  // namespace vornak
