/*
 * Starts a program in a forked child and watches it from the test, either over pipes in one call
 * or on a pseudo-terminal whose output feeds a libvterm screen. Both ways end in exec_program(),
 * which applies the RunOptions inside the child just before it executes. On a terminal, the screen
 * changes only while the test reads: the waiting methods call pump(), which keeps the raw bytes
 * and hands them to the emulator, and the emulator's replies go back to the program as input. An
 * exit_code_ of -2 means the child has not been collected; once a code is stored, the pid is
 * neither killed nor waited for again.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/cp437.h"
#include "tests/support/emulator.h"

namespace vornak::test {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by colours() and pen(), so a written cell and the current pen can be compared field by
// field.
PtyRun::Colours colours_of(const VTermColor& fg, const VTermColor& bg, bool bold, bool blink) {
  PtyRun::Colours c{};
  c.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&fg);
  c.default_background = VTERM_COLOR_IS_DEFAULT_BG(&bg);
  // A default colour reads as 7 or 0 and an RGB colour as -1. An explicit palette colour 7 also
  // reads as 7, and only default_foreground tells the two apart.
  c.foreground = c.default_foreground ? 7 : VTERM_COLOR_IS_INDEXED(&fg) ? fg.indexed.idx : -1;
  c.background = c.default_background ? 0 : VTERM_COLOR_IS_INDEXED(&bg) ? bg.indexed.idx : -1;
  c.bold = bold;
  c.blink = blink;
  return c;
}

}  // namespace

// The end is looked for before the clock, so a child that has already ended gives its code even
// when the deadline is past.
int reap(int pid, std::chrono::steady_clock::time_point deadline) {
  ChildEnd end(pid);
  for (;;) {
    if (const std::optional<int> code = end.collect()) return *code;
    // Rounded up, so that a remaining 0.3 ms becomes a wait of 1 ms. Rounding down would make it 0
    // and kill the child early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      return -1;
    }
    end.wait(left);
  }
}

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
// Zero marks a machine without a known architecture value: can_refuse_system_calls() then says
// false, and refuse_system_calls() ends the process.
constexpr std::uint32_t kAuditArch = 0;
#endif

}  // namespace

// A seccomp filter that fails each of the calls with its error and lets every other through.
void refuse_system_calls(const std::vector<Refusal>& refusals) {
  // _exit() rather than exit(): a forked child must not run the test runner's exit handlers or
  // flush its copied stdio buffers a second time.
  if (kAuditArch == 0) _exit(125);
  constexpr std::uint32_t kNumber = offsetof(seccomp_data, nr);
  // The low half of an argument (these machines are little-endian).
  auto argument = [](int n) {
    // The arguments are 64-bit slots after 16 bytes of header, so argument 1 is at 16 + 8 = 24.
    // Only its low 32 bits are compared.
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * n);
  };
  // System call numbers mean something only within one architecture, so that is checked first. A
  // match jumps over the next instruction, and anything else falls into it and is allowed.
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // Each refusal becomes a block of its own, tried in order, and the first that matches decides. A
  // call that matches none runs through to the final allow.
  for (const Refusal& r : refusals) {
    const auto call = static_cast<std::uint32_t>(r.call);
    // The error travels in the low 16 bits of the return value, which is what SECCOMP_RET_DATA
    // masks.
    const sock_filter refused = BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(r.error) & SECCOMP_RET_DATA));
    // Loaded anew for each block, because a block that checks an argument leaves that argument in
    // the accumulator.
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumber));
    if (r.argument >= 0) {
      // Jump counts are instructions to skip. Another call skips 3 (the load, the comparison and
      // the refusal) and lands on the next block, and a wrong argument value skips only the
      // refusal. Adding an instruction to a block means changing these counts.
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3));
      filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(r.argument)));
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.value, 0, 1));
    } else {
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
    }
    filter.push_back(refused);
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  // Without no_new_privs the kernel lets only a privileged process install a filter. Both settings
  // survive the exec, and so reach the program.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(125);
}

bool can_refuse_system_calls() {
  return kAuditArch != 0;
}

// The status tells which step failed: 125 a limit or the filter, 126 the directory or a
// descriptor, 127 the exec itself. The program may return the same numbers.
void exec_program(const RunOptions& options) {
  if (!options.error_file.empty()) {
    // Opened before the change of directory, so a relative path counts from the test's directory
    // and not from the program's.
    const int fd = open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
    if (fd != STDERR_FILENO) close(fd);
  }
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  auto limit = [](int resource, long long bytes) {
    if (bytes < 0) return;
    // Soft and hard limit are set alike, so an unprivileged program cannot raise its own limit
    // again.
    const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &value) != 0) _exit(125);
  };
  limit(RLIMIT_FSIZE, options.rlimit_fsize);
  limit(RLIMIT_AS, options.rlimit_as);
  if (options.rlimit_nofile >= 0) {
    // The limit counts from the standard streams: whatever else the test runner left open
    // would take the descriptors the limit is about.
    close_range(3, ~0u, 0);
    limit(RLIMIT_NOFILE, options.rlimit_nofile);
  }
  // argv holds pointers into the local copies below, which must stay alive and unchanged until the
  // exec. With a wrapper the order is the wrapper and its options, the program's path, then the
  // program's arguments.
  std::vector<char*> argv;
  std::vector<std::string> wrapper = options.wrapper;
  for (std::string& w : wrapper) argv.push_back(w.data());
  std::string program = options.program.empty() ? executable_path() : options.program;
  argv.push_back(program.data());
  std::vector<std::string> args = options.arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Closing comes before placing, so a number named in both lists ends up open.
  for (int fd : options.closed) close(fd);
  for (const auto& [number, fd] : options.inherited)
    if (dup2(fd, number) != number) _exit(126);
  // An ignored signal stays ignored across exec, whereas a handler would be reset to the default.
  if (options.children_reaped_by_the_system) signal(SIGCHLD, SIG_IGN);
  // The filter goes in last because the setup above makes some of the same calls itself, such as
  // close_range(). It already applies to the exec below, and to a wrapper as well.
  std::vector<Refusal> refusals;
  if (options.without_pidfd) refusals.push_back({SYS_pidfd_open, ENOSYS});
  if (options.without_eventfd) refusals.push_back({SYS_eventfd2, EMFILE});
  if (options.without_close_range) refusals.push_back({SYS_close_range, ENOSYS});
  refusals.insert(refusals.end(), options.refused.begin(), options.refused.end());
  if (!refusals.empty()) refuse_system_calls(refusals);
  if (!wrapper.empty())
    execvp(wrapper[0].c_str(), argv.data());
  else
    execv(program.c_str(), argv.data());
  _exit(127);
}

std::string executable_path() {
  return VORNAK_EXECUTABLE;
}
std::string faulty_executable_path() {
  return VORNAK_FAULTY_EXECUTABLE;
}
std::string shared_libc_executable_path() {
  return VORNAK_SHARED_LIBC_EXECUTABLE;
}
std::string source_path(const std::string& relative) {
  return std::string(VORNAK_SOURCE_DIR) + "/" + relative;
}

RunResult run_redirected(const RunOptions& options, const std::string& input) {
  // A program may end without reading all its input. The write then fails with EPIPE instead of
  // killing the test runner. The setting holds for the whole process and remains after the return.
  signal(SIGPIPE, SIG_IGN);
  int to_child[2], from_child[2];
  // Close-on-exec keeps the pipes' original descriptors out of the program. If it inherited the
  // write end of its own standard input, it would never see the end of file. The copies made by
  // dup2() do not carry the flag.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Standard error is kept whole in a file of its own, read once the program has ended.
  const int errors = memfd_create("stderr", MFD_CLOEXEC);
  if (errors < 0) throw std::runtime_error("memfd_create failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    // If error_file is set, exec_program() puts that file in place of the memory file, and
    // result.errors stays empty.
    exec_program(options);
  }
  // The parent gives up the child's ends. While it held the write end of the output pipe, reading
  // would never reach the end of file.
  close(to_child[0]);
  close(from_child[1]);
  // With a blocking write, a long input could deadlock: the test stuck on a full input pipe while
  // the program is stuck on a full output pipe that nobody reads.
  fcntl(to_child[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  const auto deadline = Clock::now() + options.timeout;
  std::size_t written = 0;
  int writer = to_child[1];
  if (input.empty()) {
    close(writer);
    writer = -1;
  }
  int reader = from_child[0];
  // Runs until the output reaches its end, which needs every holder of the pipe to close it,
  // children of the program included. At the deadline it stops and keeps what has arrived.
  while (reader >= 0 && Clock::now() < deadline) {
    pollfd fds[2] = {{reader, POLLIN, 0}, {writer, POLLOUT, 0}};
    // The reader stays in slot 0, so a finished writer is left out by the count alone. The 50 ms
    // limit brings the loop back to its deadline check.
    if (poll(fds, writer >= 0 ? 2 : 1, 50) < 0 && errno != EINTR) break;
    if (writer >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(writer, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A full pipe is tried again on the next turn. Any other error counts the input as finished,
      // so the writer is closed below.
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(writer);
        writer = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(reader);
        reader = -1;
      }
    }
  }
  if (writer >= 0) close(writer);
  if (reader >= 0) close(reader);
  // A program that closed its output but still runs gets the rest of the same deadline, not a new
  // one.
  result.exit_code = reap(pid, deadline);
  char buffer[4096];
  // The child wrote through a descriptor that shares this one's file offset, so the offset stands
  // at the end. pread() with its own position reads from the start.
  for (off_t at = 0;;) {
    const ssize_t n = pread(errors, buffer, sizeof buffer, at);
    if (n <= 0) break;
    result.errors.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  close(errors);
  // Still in the test's log, where a sanitizer's report is looked for.
  if (!result.errors.empty())
    (void)!write(STDERR_FILENO, result.errors.data(), result.errors.size());
  return result;
}

// The emulator always gets rows and columns, while the program is told the reported size where
// that is not negative. A reported 0 therefore counts as a real value.
PtyRun::PtyRun(const RunOptions& options, int rows, int columns)
    : cp437_terminal_(options.cp437_terminal) {
  winsize size{};
  size.ws_row =
      static_cast<unsigned short>(options.reported_rows >= 0 ? options.reported_rows : rows);
  size.ws_col = static_cast<unsigned short>(options.reported_columns >= 0 ? options.reported_columns
                                                                          : columns);
  if (options.controlling_terminal) {
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) exec_program(options);
  } else {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A session without a terminal; descriptors taken by dup2 never make one controlling.
      if (setsid() < 0) _exit(126);
      for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
      close(slave);
      close(master_);
      exec_program(options);
    }
    // While the test held the slave open, the master would never report EIO, which pump() takes as
    // the sign that the program has closed its terminal.
    close(slave);
  }
  // Programs started later must not inherit the master: a copy there would keep the terminal alive
  // after close_master().
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  end_ = std::make_unique<ChildEnd>(pid_);

  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer, not a copy. Only the slot for terminal properties,
  // the fourth, is filled.
  static const VTermScreenCallbacks callbacks = {nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 [](VTermProp prop, VTermValue* value, void* user) {
                                                   return on_settermprop(prop, value, user);
                                                 },
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The callbacks are already in place, so any property that the reset sets passes through
  // on_settermprop() too.
  vterm_screen_reset(screen_, 1);
  // Answers of the emulated terminal, such as a cursor position report, are written to the master
  // and reach the program as if typed.
  vterm_output_set_callback(
      vt_,
      [](const char* bytes, size_t length, void* user) {
        auto* self = static_cast<PtyRun*>(user);
        if (self->master_ >= 0) (void)!write(self->master_, bytes, length);
      },
      this);
}

PtyRun::~PtyRun() {
  if (exit_code_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

// The parameters are int and void* because the header does not include vterm.h. Each setting is
// counted, even one that repeats the current value.
int PtyRun::on_settermprop(int prop, void* value, void* user) {
  auto* self = static_cast<PtyRun*>(user);
  auto* v = static_cast<VTermValue*>(value);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = v->number;
  if (prop == VTERM_PROP_TITLE && v->string) self->title_ = v->string;
  ++self->property_sets_[prop];
  return 1;
}

int PtyRun::property_sets(int prop) const {
  auto found = property_sets_.find(prop);
  return found == property_sets_.end() ? 0 : found->second;
}

// A write may take only part of the bytes, so the rest is sent in further turns. On a lasting
// error, as after close_master(), the remaining keys are dropped silently.
void PtyRun::type(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Goes past the program and raw_, so raw_output() does not show these bytes. They are taken as
// UTF-8 even with cp437_terminal set.
void PtyRun::feed_terminal(const std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

// One poll and at most one read of 64 KB. Callers loop around it to get more.
void PtyRun::pump(std::chrono::milliseconds wait) {
  if (master_ < 0) return;
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[65536];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) {
    raw_.append(buffer, static_cast<std::size_t>(n));
    // Only the screen gets the converted text; raw_ keeps the bytes as sent. Each byte is
    // converted by itself, so a read may end anywhere.
    if (cp437_terminal_) {
      std::string glyphs;
      for (ssize_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(buffer[i]);
        if (byte < 128)
          glyphs += static_cast<char>(byte);
        else
          append_cp437_utf8(glyphs, byte);
      }
      vterm_input_write(vt_, glyphs.data(), glyphs.size());
    } else {
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
    }
  } else if (n < 0 && errno == EIO) {
    // Every slave descriptor is closed: the program is ending.
    end_->wait(wait);
  }
}

void PtyRun::read_output() {
  // Starting one above the real size forces a first turn. The loop ends when a turn adds nothing
  // to raw_.
  for (std::size_t seen = raw_.size() + 1; seen != raw_.size();) {
    seen = raw_.size();
    pump(std::chrono::milliseconds(0));
  }
}

bool PtyRun::wait_for(const std::function<bool(PtyRun&)>& condition,
                      std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before anything is read, so it can hold at once on output that arrived
  // earlier.
  while (!condition(*this)) {
    if (Clock::now() > deadline) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool PtyRun::wait_for_row(int row, const std::string& text, std::chrono::milliseconds timeout) {
  return wait_for([&](PtyRun& p) { return p.row_text(row) == text; }, timeout);
}

bool PtyRun::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
  // Rows are joined with a newline and their trailing blanks are cut, so text that runs over two
  // rows matches only with the newline in it.
  return wait_for([&](PtyRun& p) { return p.screen_text().find(text) != std::string::npos; },
                  timeout);
}

void PtyRun::wait_quiet(std::chrono::milliseconds quiet) {
  auto last_byte = Clock::now();
  std::size_t seen = raw_.size();
  // Each new byte starts the quiet time again and there is no overall limit: a program that writes
  // more often than that keeps the call waiting.
  while (Clock::now() - last_byte < quiet) {
    pump(std::chrono::milliseconds(5));
    if (raw_.size() != seen) {
      seen = raw_.size();
      last_byte = Clock::now();
    }
  }
}

int PtyRun::wait_exit(std::chrono::milliseconds timeout) {
  if (has_exited(timeout)) return exit_code_;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Stored so that later calls return -1 at once and the destructor leaves the pid alone.
  exit_code_ = -1;
  return exit_code_;
}

bool PtyRun::has_exited(std::chrono::milliseconds timeout) {
  if (exit_code_ != -2) return true;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const std::optional<int> code = end_->collect()) {
      // Whatever it wrote before it ended is still in the terminal's buffer.
      read_output();
      exit_code_ = *code;
      return true;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Tested after collect(), so even a timeout of 0 notices a program that has already ended.
    if (left.count() <= 0) return false;
    // Its end, or output to read on the way.
    if (end_->wait(left, master_)) pump(std::chrono::milliseconds(0));
  }
}

int PtyRun::relay_until_exit(std::size_t read_size, std::chrono::milliseconds pace,
                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<char> buffer(read_size);
  while (exit_code_ == -2) {
    // With no time left, wait_exit() either picks up an end that has just happened or kills the
    // program and gives -1.
    if (Clock::now() > deadline) return wait_exit(std::chrono::milliseconds(0));
    pollfd fd = {master_, POLLIN, 0};
    poll(&fd, 1, 100);
    // Looked at between the poll and the read, so output that is ready when the end is noticed
    // stays unread. has_exited(), in contrast, drains it.
    if (const std::optional<int> code = end_->collect()) {
      exit_code_ = *code;
      break;
    }
    if ((fd.revents & POLLIN) == 0) continue;
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n <= 0) continue;
    raw_.append(buffer.data(), static_cast<std::size_t>(n));
    vterm_input_write(vt_, buffer.data(), static_cast<std::size_t>(n));
    // A poll on no descriptors is a plain sleep. Meanwhile the terminal's buffer can fill up and
    // hold the program back.
    if (pace.count() > 0) poll(nullptr, 0, static_cast<int>(pace.count()));
  }
  return exit_code_;
}

bool PtyRun::waits_with_no_signal_pending() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  // Both start as pending, so a status file that cannot be read gives false. The first mask is for
  // the thread, the second for the whole process.
  bool sleeping = false, pending = true, shared_pending = true;
  for (std::string line; std::getline(status, line);) {
    auto value = [&](const char* name) -> std::optional<std::string> {
      const std::string key = std::string(name) + ":";
      if (line.compare(0, key.size(), key) != 0) return std::nullopt;
      const std::size_t start = line.find_first_not_of(" \t", key.size());
      return start == std::string::npos ? "" : line.substr(start);
    };
    if (const auto state = value("State")) sleeping = !state->empty() && (*state)[0] == 'S';
    // The masks are hexadecimal with one bit per signal: a pending SIGWINCH (28) shows as
    // 0000000008000000, and any digit but 0 means something is pending.
    if (const auto mask = value("SigPnd"))
      pending = mask->find_first_not_of('0') != std::string::npos;
    if (const auto mask = value("ShdPnd"))
      shared_pending = mask->find_first_not_of('0') != std::string::npos;
  }
  return sleeping && !pending && !shared_pending;
}

int PtyRun::press_until_exit(const std::string& key) {
  // Up to 100 presses, about 100 ms apart, so some ten seconds in all. The end is checked before
  // each press, and a program still running after the last one is killed.
  for (int i = 0; i < 100; ++i) {
    if (has_exited(std::chrono::milliseconds(100))) return exit_code_;
    type(key);
  }
  return wait_exit(std::chrono::milliseconds(100));
}

void PtyRun::close_master() {
  if (master_ >= 0) close(master_);
  // The value -1 turns later reads and replies into no-ops and keeps the destructor from closing a
  // number that may by then belong to another file.
  master_ = -1;
}

unsigned PtyRun::codepoint(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  // A cell never written to holds 0 and is shown as a blank. Of a character with combining marks
  // only the base is returned.
  return cell.chars[0] == 0 ? ' ' : cell.chars[0];
}

std::string PtyRun::row_text(int row) const {
  int rows, columns;
  vterm_get_size(vt_, &rows, &columns);
  std::string text;
  for (int column = 1; column <= columns; ++column)
    append_utf8(text, static_cast<char32_t>(codepoint(row, column)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyRun::screen_text() const {
  int rows, columns;
  vterm_get_size(vt_, &rows, &columns);
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    if (row > 1) text += '\n';
    text += row_text(row);
  }
  return text;
}

std::string PtyRun::dump() const {
  return screen_dump(vt_, cursor_visible_);
}

PtyRun::Colours PtyRun::colours(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return colours_of(cell.fg, cell.bg, cell.attrs.bold, cell.attrs.blink);
}

// Read from the emulator's state rather than from a cell, so a colour change shows here before any
// character is written with it.
PtyRun::Colours PtyRun::pen() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue foreground, background, bold, blink;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  return colours_of(foreground.color, background.color, bold.boolean, blink.boolean);
}

std::pair<int, int> PtyRun::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, so the top left corner becomes {1, 1}.
  return {pos.row + 1, pos.col + 1};
}

}  // namespace vornak::test
