// The program's statements: every primitive the flow calls, executed as a statement of its
// own, with the error trap that decides what a run-time error does (a handler, a retry, a
// resume at a label, or the fatal stop), the break key and the hangup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/signals.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/int16.h"
#include "services/keyboard.h"
#include "services/labels.h"
#include "services/system.h"
#include "services/textfile.h"
#include "services/where.h"

namespace vornak {

// Every primitive the flow calls, as a statement of the runtime that calls the service of the
// same name: its result, name, the service (a member of Runtime::Parts), the arguments it
// passes on, and its parameters. Adding a primitive to its service and here is all it takes.
#define VORNAK_PRIMITIVES(X)                                                               \
  X(void, CLEARSCREEN, console, ())                                                        \
  X(void, SETCOLOR, console, (foreground), Int16 foreground)                               \
  X(void, SETCOLOR, console, (foreground, background), Int16 foreground, Int16 background) \
  X(void, PLACECURSOR, console, (row), Int16 row)                                          \
  X(void, PLACECURSOR, console, (row, column), Int16 row, Int16 column)                    \
  X(void, PUTTEXT, console, (text, line_end), std::string_view text, bool line_end = true) \
  X(void, PUTNUMBER, console, (value), Int16 value)                                        \
  X(std::string_view, PROMPTINPUT, keyboard, (prompt), std::string_view prompt)            \
  X(std::string_view, PROMPTINPUT, keyboard, (prompt, refused), std::string_view prompt,   \
    Keyboard::FieldCheck refused)                                                          \
  X(std::string, WAITKEY, keyboard, ())                                                    \
  X(void, OPENFILE, files, (name, channel, mode), std::string_view name, int channel,      \
    FileMode mode)                                                                         \
  X(bool, open_new_file, files, (name, channel), std::string_view name, int channel)       \
  X(void, WRITETEXT, files, (channel, text, line_end), int channel, std::string_view text, \
    bool line_end = true)                                                                  \
  X(Int16, READNUMBER, files, (channel), int channel)                                      \
  X(bool, ATEND, files, (channel), int channel)                                            \
  X(void, CLOSEFILE, files, (channel), int channel)                                        \
  X(void, CLOSEALL, files, ())                                                             \
  X(std::string, COMMANDTEXT, system, ())                                                  \
  X(std::string, DATETEXT, system, ())                                                     \
  X(std::string, TIMETEXT, system, ())                                                     \
  X(void, RUNSHELL, system, (command), std::string_view command)                           \
  X(HeldLock, lock_file, system, (name, busy_words), std::string_view name,                \
    std::string_view busy_words)

// Where the flow goes after a statement that sent it away from where it stood: on at a label
// (a resume, a jump), or to the end of the program with its exit code (ENDPROGRAM, a stop).
struct Leave {
  std::optional<Label> at;  // nullopt: the program ends
  int exit_code = 0;
};

// The code at the trap targets. A handler ends in Runtime::retry(), resume(), go_to() or
// ENDPROGRAM() and returns; one that returns without any of them is a fault of the program.
class TrapHandlers {
 public:
  virtual ~TrapHandlers() = default;
  virtual void run_handler(Label target) = 0;
};

class Runtime {
 public:
  struct Parts {
    Console& console;
    Keyboard& keyboard;
    TextFiles& files;
    System& system;
    SignalWatcher& signals;
    bool stops_wait_for_a_key;     // the caller at a keyboard and a screen: a stop waits for a key
    std::string_view module_name;  // the program's module, as the fatal stop names it
  };
  explicit Runtime(Parts parts) : parts_(parts) {}
  void set_handlers(TrapHandlers& handlers) { handlers_ = &handlers; }

  // Executes one statement. A break or hangup that came meanwhile is acted on first. A
  // run-time error in it (or memory that ran out) goes to the trap; after a retry the
  // statement runs again from its beginning. Statements inside a statement are parts of it.
  // Once the flow has been sent elsewhere (going_on), the body does not run.
  template <class F>
  decltype(auto) statement(F&& body, Where where = Where::current()) {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
      execute(
          [](void* f) -> std::optional<ErrorCode> {
            (*static_cast<std::remove_reference_t<F>*>(f))();
            return std::nullopt;
          },
          &body, where);
    } else {
      Result result{};
      auto assign = [&] { result = body(); };
      execute(
          [](void* f) -> std::optional<ErrorCode> {
            (*static_cast<decltype(assign)*>(f))();
            return std::nullopt;
          },
          &assign, where);
      return result;
    }
  }

  // The primitives, one statement each: VORNAK_PRIMITIVES above lists them.
#define VORNAK_STATEMENT(result, name, part, arguments, ...)                     \
  result name(__VA_ARGS__ __VA_OPT__(, ) Where w = Where::current()) {           \
    return statement([&]() -> result { return parts_.part.name arguments; }, w); \
  }
  VORNAK_PRIMITIVES(VORNAK_STATEMENT)
#undef VORNAK_STATEMENT

  // READFIELD. The end of the file reaches the trap without an exception: reading past the
  // last question is how every ordinary run ends its loop, and the first exception a process
  // throws costs tens of thousands of instructions.
  std::string_view READFIELD(int channel, Where w = Where::current());

  // Closes every channel and sends the flow to the end of the program, with exit code 0.
  void ENDPROGRAM(Where w = Where::current());

  // The error trap.
  void set_trap(Label target, Where w = Where::current());
  // Ends the running handler; the flow goes on at the label.
  void resume(Label label, Where w = Where::current());
  // Ends the running handler; the failed statement runs again.
  void retry(Where w = Where::current());
  // The flow goes on at the label, the handler still running.
  void go_to(Label label);

  // False once a statement has sent the flow elsewhere (a Leave), or its handler has asked for
  // a retry: from then on every statement does nothing and returns at once, with an empty
  // result, until the flow is back where it goes on. A loop of the flow tests it, and so ends.
  bool going_on() const {
    return !leave_ && !retrying_;
  }
  // Where the flow was sent, taken where it goes on (Door::run); nullopt if nowhere.
  std::optional<Leave> take_leave() {
    return std::exchange(leave_, std::nullopt);
  }

  bool handler_running() const {
    return handler_running_;
  }
  std::optional<Label> trap_target() const {
    return target_;
  }

  // The line number that the fatal stop names: 1 inside the procedures that count their
  // statements from 1, 0 elsewhere. The scope gives back the number it found.
  class LineNumber {
   public:
    LineNumber(Runtime& rt, int n) : rt_(rt), saved_(rt.line_) { rt.line_ = n; }
    ~LineNumber() { rt_.line_ = saved_; }
    LineNumber(const LineNumber&) = delete;
    LineNumber& operator=(const LineNumber&) = delete;
    void set(int n) { rt_.line_ = n; }

   private:
    Runtime& rt_;
    int saved_;
  };

  // The bytes the fatal stop shows for an error, without its line ends.
  std::string fatal_stop_text(ErrorCode code, Where where) const;

 private:
  // A statement's body; it may give back its run-time error instead of raising it.
  using Thunk = std::optional<ErrorCode> (*)(void*);
  void execute(Thunk body, void* context, Where where);
  void act_on_signals();
  // Runs the handler for a trapped error: it retries, or sends the flow elsewhere.
  void enter_handler(ErrorCode code, Where where);
  // The stops end the program: the flow is sent to its end with their exit code.
  void fatal_stop(ErrorCode code, Where where);
  void break_stop();
  void hangup_stop();
  void close_all_quietly();
  // The output brought up to date for the last time, the caller's cursor given back with it.
  void present_the_end();
  void hit_any_key();

  Parts parts_;
  TrapHandlers* handlers_ = nullptr;
  std::optional<Label> target_;
  bool handler_running_ = false;
  std::optional<Leave> leave_;
  bool retrying_ = false;
  int depth_ = 0;
  int line_ = 0;
};

}  // namespace vornak
