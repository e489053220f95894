/*
 * Runs a program in one of two ways and hands back what it did. A measured run goes through a
 * small launcher, which writes its figures to a file that is then parsed here. A terminal session
 * forks the program onto a pseudo-terminal, and the bytes read from it go both to a raw log and to
 * a libvterm screen, from which rows, cursor and snapshots are taken. Reading happens only inside
 * settle and wait_exit, so the screen stands still between those calls and a caller settles before
 * inspecting it.
 */
#include "bench/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vornak::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The result borrows the strings' buffers: they must outlive it and stay unmodified while it is in
// use. The closing null marks the end of the list for exec and spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// The environment of this process with the command's additions in place.
std::vector<std::string> environment_for(const Command& command) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // Names are compared up to the '=', so an extra TERM=vt100 displaces an inherited TERM=xterm
    // but leaves TERMINFO=... alone. An entry without '=' counts whole as its name.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : command.env)
      replaced = replaced || extra.substr(0, extra.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), command.env.begin(), command.env.end());
  return env;
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int colour_of(const VTermColor& colour, bool foreground) {
  // The default test comes first because a default colour also carries an indexed or RGB type. The
  // result is -1 for the default, the palette index for an indexed colour, and -2 for any RGB
  // colour, whose components are dropped.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return -1;
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

}  // namespace

WorkDir::WorkDir(const std::string& name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("vornak-bench-" + name + "-XXXXXX")).string();
  // mkdtemp replaces the X's inside this buffer, so the string holds the real path only after the
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

WorkDir::~WorkDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WorkDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string WorkDir::read(const std::string& name) const {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WorkDir::remove(const std::string& name) const {
  std::error_code ignored;
  std::filesystem::remove(file(name), ignored);
}

Measured run_measured(const std::string& measure, const Command& command,
                      const std::string& input_path, const std::string& output_path) {
  const std::string report_path = output_path + ".measured";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // This redirects the launcher's own output to the report. The launcher opens output_path itself
  // for the program, so the figures and the program's output never mix.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The order is the launcher's command line. It always changes directory, hence "." when none is
  // given. It opens input and output before that change, so relative ones start from the current
  // directory, while a relative program path starts from the new one.
  std::vector<std::string> args = {measure, input_path, output_path,
                                   command.directory.empty() ? "." : command.directory};
  args.insert(args.end(), command.argv.begin(), command.argv.end());
  std::vector<std::string> env = environment_for(command);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so any nonzero value is a
  // failure.
  const int failed =
      posix_spawn(&pid, measure.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + measure);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Measured result;
  std::ifstream report(report_path);
  // A launcher that fails before its final print leaves the report empty, and extraction fails
  // here. A program that could not be started still gives a report, with exit code 126 or 127.
  if (!(report >> result.seconds >> result.max_rss_kb >> result.exit_code))
    throw std::runtime_error("no measurement of " + command.argv[0]);
  std::filesystem::remove(report_path);
  return result;
}

PtySession::PtySession(const Command& command, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Arguments and environment are built before the fork, leaving the child nothing to do but
  // change directory and exec. The copy is needed because exec takes mutable pointers.
  std::vector<std::string> args = command.argv;
  std::vector<std::string> env = environment_for(command);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(126);
    execve(args[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Programs started later must not inherit the master side, or this terminal would stay open
  // after the session closes it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table, so it has to be static. The lambda adapts the
  // library's property type to the int that on_property takes.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return on_property(prop, value, user);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The reset follows the registration of the callbacks so that the properties it announces reach
  // this object.
  vterm_screen_reset(screen_, 1);
  // The emulator's answers to queries go back to the program, as a terminal's would.
  vterm_output_set_callback(
      vt_,
      [](const char* bytes, size_t length, void* user) {
        auto* self = static_cast<PtySession*>(user);
        if (self->master_ >= 0) (void)!::write(self->master_, bytes, length);
      },
      this);
}

PtySession::~PtySession() {
  // An exit code of -2 means the child has not been reaped. Once it has, its pid may belong to
  // another process and must not be signalled.
  if (exit_code_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

int PtySession::on_property(int prop, void* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  auto* v = static_cast<VTermValue*>(value);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = v->number;
  return 1;
}

void PtySession::type(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    // A short write advances `done` and the loop sends the rest; interruptions are retried. Any
    // other error drops the remaining bytes without a report.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void PtySession::pump(int wait_ms) {
  if (master_ < 0) return;
  pollfd fd = {master_, POLLIN, 0};
  // At most one read is made per call, and a timeout or a poll error leaves everything as it was.
  if (poll(&fd, 1, wait_ms) <= 0) return;
  char buffer[65536];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
  } else if (n < 0 && errno == EIO) {
    // A hung-up terminal makes poll return at once, so without this pause the callers' loops would
    // spin.
    usleep(1000);  // every slave descriptor is closed: the program has ended
  }
}

bool PtySession::settle(const std::function<bool(const PtySession&)>& done,
                        std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before any reading, so one that already holds needs no new output. The
  // timeout limits this loop alone.
  while (!done(*this)) {
    if (Clock::now() > deadline) return false;
    pump(10);
  }
  auto last_byte = Clock::now();
  std::size_t seen = output_.size();
  while (Clock::now() - last_byte < quiet) {
    pump(5);
    // New output restarts the quiet period: with 30 ms of quiet, a byte seen at 20 ms moves the
    // earliest return to 50 ms.
    if (output_.size() != seen) {
      seen = output_.size();
      last_byte = Clock::now();
    }
  }
  return true;
}

int PtySession::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be waited for once, so later calls answer from the stored code.
  if (exit_code_ != -2) return exit_code_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Output written just before the end may still sit in the terminal's buffer; these reads
      // collect it.
      for (int i = 0; i < 5; ++i) pump(5);
      exit_code_ = exit_code_of(status);
      return exit_code_;
    }
    if (Clock::now() > deadline) {
      // A program that overruns is killed and reaped, and gets the same -1 as one ended by a
      // signal.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exit_code_ = -1;
      return exit_code_;
    }
    // Reading between the checks keeps the program from blocking on a full terminal buffer and
    // never ending.
    pump(10);
  }
}

std::string PtySession::row_text(int row) const {
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  std::string text;
  for (int c = 0; c < columns; ++c) {
    VTermScreenCell cell;
    // Rows count from 1 here and from 0 in libvterm. Just the first code point of a cell is used,
    // so combining marks are lost.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    const uint32_t ch = cell.chars[0];
    text += ch == 0 ? ' ' : (ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  // For a blank row the search gives npos, and adding 1 wraps to 0, which yields an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool PtySession::screen_has(const std::string& text) const {
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  // Text is sought within single rows, so a phrase wrapped onto the next row is not found.
  for (int r = 1; r <= rows; ++r)
    if (row_text(r).find(text) != std::string::npos) return true;
  return false;
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

Snapshot PtySession::snapshot() const {
  Snapshot s;
  vterm_get_size(vt_, &s.rows, &s.columns);
  // Cells are stored row by row: with 80 columns, r = 1 and c = 4 land at index 84.
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.columns; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      Look look;
      look.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      look.foreground = colour_of(cell.fg, true);
      look.background = colour_of(cell.bg, false);
      look.bold = cell.attrs.bold;
      look.blink = cell.attrs.blink;
      s.cells.push_back(look);
    }
  const auto [row, column] = cursor();
  s.cursor_row = row;
  s.cursor_column = column;
  s.cursor_visible = cursor_visible_;
  s.cursor_shape = cursor_shape_;
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue value;
  // The pen is the style that text written next would take, which no cell shows. The same value is
  // refilled by each query, so it is read before the next one.
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  s.pen.foreground = colour_of(value.color, true);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  s.pen.background = colour_of(value.color, false);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  s.pen.bold = value.boolean;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
  s.pen.blink = value.boolean;
  return s;
}

}  // namespace vornak::bench
