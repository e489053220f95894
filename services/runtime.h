// The program's statements: every primitive the flow calls, executed as a statement of its
// own, with the error trap that decides what a run-time error does (a handler, a retry, a
// resume at a label, or the fatal stop), the break key and the hangup.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/signals.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/int16.h"
#include "services/keyboard.h"
#include "services/labels.h"
#include "services/system.h"
#include "services/textfile.h"

namespace vornak {

// Control continues at a label of the flow: thrown by a resume or a jump, caught by the flow.
struct Jump {
  Label label;
};

// The code at the trap targets. A handler ends in Runtime::retry() (and returns), resume(),
// go_to() or ENDPROGRAM().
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
    bool both_streams_terminal;  // the stops then wait for a key before the program ends
  };
  explicit Runtime(Parts parts) : parts_(parts) {}
  void set_handlers(TrapHandlers& handlers) { handlers_ = &handlers; }

  using Where = std::source_location;

  // Executes one statement. A break or hangup that came meanwhile is acted on first. A
  // run-time error in it goes to the trap; after a retry the statement runs again from its
  // beginning. Statements inside a statement are parts of it.
  template <class F>
  decltype(auto) statement(F&& body, Where where = Where::current()) {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
      execute([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); }, &body, where);
    } else {
      Result result{};
      auto assign = [&] { result = body(); };
      execute([](void* f) { (*static_cast<decltype(assign)*>(f))(); }, &assign, where);
      return result;
    }
  }

  // The console.
  void CLEARSCREEN(Where w = Where::current());
  void SETCOLOR(Int16 foreground, Where w = Where::current());
  void SETCOLOR(Int16 foreground, Int16 background, Where w = Where::current());
  void PLACECURSOR(Int16 row, Where w = Where::current());
  void PLACECURSOR(Int16 row, Int16 column, Where w = Where::current());
  void PUTTEXT(std::string_view text, bool line_end = true, Where w = Where::current());
  void PUTNUMBER(Int16 value, Where w = Where::current());
  // The keyboard.
  std::string PROMPTINPUT(std::string_view prompt, Where w = Where::current());
  std::string WAITKEY(Where w = Where::current());
  // Text files.
  void OPENFILE(std::string_view name, int channel, FileMode mode, Where w = Where::current());
  void WRITETEXT(int channel, std::string_view text, bool line_end = true,
                 Where w = Where::current());
  std::string READFIELD(int channel, Where w = Where::current());
  Int16 READNUMBER(int channel, Where w = Where::current());
  bool ATEND(int channel, Where w = Where::current());
  void CLOSEFILE(int channel, Where w = Where::current());
  void CLOSEALL(Where w = Where::current());
  // The system.
  std::string COMMANDTEXT(Where w = Where::current());
  std::string DATETEXT(Where w = Where::current());
  std::string TIMETEXT(Where w = Where::current());
  void RUNSHELL(std::string_view command, Where w = Where::current());
  // Closes every channel and ends the program with exit code 0.
  [[noreturn]] void ENDPROGRAM(Where w = Where::current());

  // The error trap.
  void set_trap(Label target, Where w = Where::current());
  // Ends the running handler and continues at the label.
  [[noreturn]] void resume(Label label, Where w = Where::current());
  // Ends the running handler; once the handler returns, the failed statement runs again.
  void retry(Where w = Where::current());
  // Continues at a label of the flow, the handler still running.
  [[noreturn]] void go_to(Label label);

  bool handler_running() const { return handler_running_; }
  std::optional<Label> trap_target() const { return target_; }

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
  using Thunk = void (*)(void*);
  void execute(Thunk body, void* context, Where where);
  void act_on_signals();
  // Enters the handler for a trapped error; returns only when the handler asked for a retry.
  void enter_handler(ErrorCode code, Where where);
  [[noreturn]] void fatal_stop(ErrorCode code, Where where);
  [[noreturn]] void break_stop();
  [[noreturn]] void hangup_stop();
  void close_all_quietly();
  void hit_any_key();

  Parts parts_;
  TrapHandlers* handlers_ = nullptr;
  std::optional<Label> target_;
  bool handler_running_ = false;
  bool retry_asked_ = false;
  int depth_ = 0;
  int line_ = 0;
};

}  // namespace vornak
