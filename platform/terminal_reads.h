// Sees the reader of a terminal take what the program wrote. Linux has no call for that on a
// pseudo-terminal (the output queue is always empty and tcdrain() returns at once: the bytes
// are in the reader's queue from the write on), but it wakes the terminal's writers whenever
// the reader takes bytes and few are left unread; an edge-triggered epoll sees each wake-up,
// where a plain poll() sees only a terminal that could be written to all along. It never
// tells how much is still unread.
#pragma once

namespace vornak {

class TerminalReads {
 public:
  // From now on, for the terminal on fd.
  explicit TerminalReads(int fd);
  ~TerminalReads();
  TerminalReads(const TerminalReads&) = delete;
  TerminalReads& operator=(const TerminalReads&) = delete;

  // Readable once the reader has taken bytes (or the terminal has changed) since the last
  // take(); -1 if the terminal cannot be watched.
  int fd() const { return epoll_fd_; }
  // Forgets the reads seen so far.
  void take();

 private:
  int epoll_fd_ = -1;
};

}  // namespace vornak
