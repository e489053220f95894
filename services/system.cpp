#include "services/system.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/lock_wait.h"
#include "platform/path_parts.h"
#include "services/errors.h"
#include "services/interpreter.h"

namespace vornak {

namespace {

// DOS hands a program at most 126 characters of command tail.
constexpr std::size_t kCommandTailLimit = 126;
// What the interpreter's "/C " and the command must fit into.
constexpr std::size_t kShellCommandLimit = 124;
// A lock file opened again, a look apart, while another machine's create of it is being seen:
// about two seconds, twice the time a GlusterFS client keeps a name by default.
constexpr int kMostLockOpens = 100;

}  // namespace

std::string command_text_from(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  // A DOS command tail ends at its CR, so a name never holds a line end to add to a record.
  tail.resize(std::min(tail.find_first_of("\r\n"), tail.size()));
  if (tail.size() > kCommandTailLimit) tail.resize(kCommandTailLimit);

  std::string text;
  std::size_t i = tail.find_first_not_of(' ');
  if (i == std::string::npos) return text;
  return ascii_upper(std::string_view(tail).substr(i));
}

namespace {

// The value in decimal, with zeros in front up to `width` digits, as printf's %0*d writes a
// number that is not negative. Written by hand: printf's machinery is a part of the C library
// that the run does not otherwise load.
void append_padded(std::string& text, int value, int width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto count = static_cast<int>(end - digits);
  if (count < width) text.append(static_cast<std::size_t>(width - count), '0');
  text.append(digits, end);
}

}  // namespace

std::string date_text(const LocalTime& t) {
  std::string text;
  append_padded(text, t.month, 2);
  text += '-';
  append_padded(text, t.day, 2);
  text += '-';
  append_padded(text, t.year, 4);
  return text;
}

std::string time_text(const LocalTime& t) {
  int hour = t.hour, minute = t.minute, second = t.second;
  if (t.hundredths >= 50 && ++second == 60) {
    second = 0;
    // The hours are not carried into the next day: half a second before midnight is 24:00:00.
    if (++minute == 60) {
      minute = 0;
      ++hour;
    }
  }
  std::string text;
  append_padded(text, hour, 2);
  text += ':';
  append_padded(text, minute, 2);
  text += ':';
  append_padded(text, second, 2);
  return text;
}

System::System(std::vector<std::string> arguments, Parts parts)
    : command_text_(command_text_from(arguments)), parts_(parts) {}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    release();
    fs_ = std::exchange(other.fs_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    refused_ = std::exchange(other.refused_, false);
  }
  return *this;
}

void HeldLock::release() {
  if (!fs_) return;
  fs_->unlock(fd_);
  fs_->close(fd_);
  fs_ = nullptr;
  fd_ = -1;
}

std::string System::DATETEXT() {
  return date_text(parts_.platform.clock.now());
}

std::string System::TIMETEXT() {
  return time_text(parts_.platform.clock.now());
}

void System::RUNSHELL(std::string_view command) {
  if (command.size() > kShellCommandLimit) raise(ErrorCode::IllegalFunctionCall);
  // Whoever is on the other side sees everything written so far before the command runs.
  parts_.console.present();
  Interpreter interpreter(parts_.platform, parts_.console);
  interpreter.run(command);
}

HeldLock System::lock_file(std::string_view name, std::string_view busy_words) {
  const DosName dos = resolve_dos_name(parts_.platform.fs, name);
  if (dos.status != DosName::Status::Ok) return {};
  // Whoever may read the lock file may hold its lock for as long as they like, so a run waits
  // kLongestLockWait for one holder at most. The runs that hold it in turn each make and remove
  // names in its directory (the notice); while they do, the queue is moving, and the wait goes
  // on, up to kLongestLockQueue.
  const std::string directory = directory_of(dos.path);
  auto directory_changed = [&] { return parts_.platform.fs.stat(directory).value.changed_ns; };
  const Waiter::Time started = parts_.platform.waiter.now();
  Waiter::Time give_up_at = started + kLongestLockWait;
  long long seen = directory_changed();
  for (int opened = 1;; ++opened) {
    const FileResult<int> fd = parts_.platform.fs.open_lock_file(dos.path);
    if (fd.error.fault() == FileFault::Refused) return HeldLock::refusal();
    if (!fd.ok()) return {};
    HeldLock held(parts_.platform.fs, fd.value);
    LockWait waited;
    while ((waited = wait_for_lock(parts_.platform.fs, fd.value, parts_.platform.signals,
                                   parts_.platform.waiter, give_up_at)) == LockWait::Busy) {
      const long long now_seen = directory_changed();
      if (now_seen == seen || parts_.platform.waiter.now() - started >= kLongestLockQueue) break;
      seen = now_seen;
      give_up_at = parts_.platform.waiter.now() + kLongestLockWait;
    }
    switch (waited) {
      case LockWait::Held: return held;
      case LockWait::NoLocks: return {};  // closes the file
      case LockWait::Busy:
        if (parts_.tell_sysop)
          parts_.tell_sysop(dos.path + ": its lock was held by another process for " +
                            std::to_string(kLongestLockWait.count()) + " seconds; " +
                            std::string(busy_words));
        return HeldLock::refusal();
      case LockWait::Lost: break;
      case LockWait::Break: throw BreakKey{};
      case LockWait::Hangup: throw Hangup{};
    }
    // Another machine made the file at the same moment and its create won: this machine's
    // client soon sees that one under the name.
    if (opened == kMostLockOpens) return {};
    held.release();
    switch (pause_between_looks(parts_.platform.signals, parts_.platform.waiter)) {
      case Signal::None: break;
      case Signal::Break: throw BreakKey{};
      case Signal::Hangup: throw Hangup{};
    }
  }
}

LockWait System::wait_on_lock(int fd) {
  parts_.console.present();
  Waiter& waiter = parts_.platform.waiter;
  return wait_for_lock(parts_.platform.fs, fd, parts_.platform.signals, waiter,
                       waiter.now() + kLongestLockWait);
}

bool System::caller_gone() {
  // A look that waits for nothing: it hears a connection's end as every wait does.
  SignalWatcher& signals = parts_.platform.signals;
  Waiter& waiter = parts_.platform.waiter;
  if (!signals.hung_up()) waiter.wait({}, waiter.now());
  return signals.hung_up();
}

bool System::pause(std::chrono::milliseconds time) {
  SignalWatcher& signals = parts_.platform.signals;
  Waiter& waiter = parts_.platform.waiter;
  const auto until = waiter.now() + time;
  while (!signals.hung_up() && waiter.now() < until) waiter.wait({}, until);
  return !signals.hung_up();
}

}  // namespace vornak
