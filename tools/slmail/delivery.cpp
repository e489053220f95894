#include "tools/slmail/delivery.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/process.h"

namespace vornak::slmail {

namespace {

std::string system_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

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

SendmailChoice find_sendmail(const std::string& setting, const std::string& search_path,
                             const std::vector<std::string>& standard_places) {
  if (setting == "none") return {SendmailChoice::Kind::None, ""};
  if (!setting.empty()) {
    if (is_executable_file(setting)) return {SendmailChoice::Kind::Found, setting};
    return {SendmailChoice::Kind::Unusable, setting};
  }
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string directory = search_path.substr(start, end - start);
    if (!directory.empty() && is_executable_file(directory + "/sendmail"))
      return {SendmailChoice::Kind::Found, directory + "/sendmail"};
    start = end + 1;
  }
  for (const std::string& place : standard_places)
    if (is_executable_file(place)) return {SendmailChoice::Kind::Found, place};
  return {SendmailChoice::Kind::None, ""};
}

Delivered send_with_sendmail(const std::string& sendmail, const std::string& message) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, system_error("cannot make a pipe", errno)};

  const SysResult<pid_t> started = start_program(sendmail, {sendmail, "-t", "-i"}, pipe_fds[0], -1);
  close(pipe_fds[0]);
  if (!started.ok()) {
    close(pipe_fds[1]);
    return {false, system_error("cannot start " + sendmail, started.error)};
  }

  int write_error = 0;
  {
    SigpipeBlocked blocked;
    write_error = write_all(pipe_fds[1], message);
  }
  close(pipe_fds[1]);

  int status = 0;
  while (waitpid(started.value, &status, 0) < 0) {
    if (errno != EINTR) return {false, system_error("lost " + sendmail, errno)};
  }
  if (WIFSIGNALED(status))
    return {false, sendmail + " was killed by signal " + std::to_string(WTERMSIG(status))};
  if (WEXITSTATUS(status) != 0)
    return {false, sendmail + " failed with exit status " + std::to_string(WEXITSTATUS(status))};
  if (write_error != 0)
    return {false, system_error(sendmail + " did not take the whole message", write_error)};
  return {true, ""};
}

Delivered append_to_mbox(const std::string& path, const std::string& entry) {
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {false, system_error("cannot open the mailbox " + path, errno)};
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      close(fd);
      return {false, system_error("cannot lock the mailbox " + path, error)};
    }
  }

  // Every "From " separator but the first needs an empty line before it.
  std::string text;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    char tail[2] = {0, 0};
    const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
    const ssize_t got = pread(fd, tail, sizeof tail, from);
    const std::string end(tail, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (end.empty() || end.back() != '\n') {
      text = "\n\n";
    } else if (end.size() < 2 || end[0] != '\n') {
      text = "\n";
    }
  }
  text += entry;
  int error = write_all(fd, text);
  if (error == 0 && fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return {false, system_error("cannot write the mailbox " + path, error)};
  return {true, ""};
}

}  // namespace vornak::slmail
