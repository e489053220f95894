#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/interrupted.h"

namespace vornak {

namespace {

OpenedFile failed(int error) {
  return {-1, error};
}

// The open descriptor if it is a regular file, made to block again as a file ordinarily does.
OpenedFile regular_only(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(kNotRegularFile);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return {fd, 0};
}

}  // namespace

OpenedFile open_regular_file(const std::string& path, int flags, unsigned mode) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = retrying([&] { return ::open(path.c_str(), flags, static_cast<mode_t>(mode)); });
  return fd < 0 ? failed(errno) : regular_only(fd);
}

std::string file_error_text(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

}  // namespace vornak
