#include "platform/terminal_reads.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace vornak {

TerminalReads::TerminalReads(int fd) : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_fd_ < 0) return;
  epoll_event watch{};
  watch.events = EPOLLOUT | EPOLLET;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &watch) != 0) {
    close(epoll_fd_);
    epoll_fd_ = -1;
    return;
  }
  // The terminal was writable when it was added: that is no read.
  take();
}

TerminalReads::~TerminalReads() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

void TerminalReads::take() {
  epoll_event seen{};
  while (epoll_wait(epoll_fd_, &seen, 1, 0) > 0) {
  }
}

}  // namespace vornak
