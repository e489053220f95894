#include "services/runtime.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/path_parts.h"

namespace vornak {

namespace {

struct DepthGuard {
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  int& depth_;
};

// Where the failing statement stands: a segment for its source file and its line as the
// offset, so that two places never share an address.
std::string address_of(const Where& where) {
  std::string_view file = where.file_name();
  unsigned hash = 2166136261u;
  for (char c : name_of(file)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", 0x1000u | (hash & 0x0FFFu),
                static_cast<unsigned>(where.line()) & 0xFFFFu);
  return text;
}

}  // namespace

void Runtime::execute(Thunk body, void* context, Where where) {
  if (!going_on()) return;
  if (depth_ > 0) {
    if (const std::optional<ErrorCode> error = body(context)) raise(*error);
    return;
  }
  // The error a handler was entered for and asked to retry. Should the retried statement fail
  // again, the handler could not remove the cause, and trapping it again would go on forever.
  std::optional<ErrorCode> retried;
  for (;;) {
    ErrorCode code;
    try {
      act_on_signals();
      DepthGuard inside(depth_);
      const std::optional<ErrorCode> reported = body(context);
      if (!reported) return;
      code = *reported;
    } catch (const RuntimeError& error) {
      code = error.code();
    } catch (const std::bad_alloc&) {
      code = ErrorCode::OutOfMemory;
    } catch (const BreakKey&) {
      return break_stop();
    } catch (const Hangup&) {
      return hangup_stop();
    }
    // Out of the catch, so that the exception's memory is free again for the handler.
    if (retried) return fatal_stop(*retried, where);
    enter_handler(code, where);
    if (!retrying_) return;  // the flow goes elsewhere
    retrying_ = false;
    retried = code;
  }
}

void Runtime::act_on_signals() {
  switch (parts_.signals.take()) {
    case Signal::None: return;
    case Signal::Break: throw BreakKey{};
    case Signal::Hangup: throw Hangup{};
  }
}

void Runtime::enter_handler(ErrorCode code, Where where) {
  if (!target_ || handler_running_ || !handlers_) return fatal_stop(code, where);
  handler_running_ = true;
  {
    LineNumber in_flow(*this, 0);  // handlers belong to the module-level flow
    handlers_->run_handler(*target_);
  }
  if (going_on())
    throw std::logic_error(std::string("the handler at ") + label_name(*target_) +
                           " ended without a retry, resume or jump");
}

void Runtime::set_trap(Label target, Where w) {
  statement([&] { target_ = target; }, w);
}

void Runtime::resume(Label label, Where w) {
  statement(
      [&] {
        if (!handler_running_) raise(ErrorCode::ResumeWithoutError);
      },
      w);
  if (!going_on()) return;
  handler_running_ = false;
  leave_ = Leave{label};
}

void Runtime::retry(Where w) {
  statement(
      [&] {
        if (!handler_running_) raise(ErrorCode::ResumeWithoutError);
      },
      w);
  if (!going_on()) return;
  handler_running_ = false;
  retrying_ = true;
}

void Runtime::go_to(Label label) {
  if (going_on()) leave_ = Leave{label};
}

std::string Runtime::fatal_stop_text(ErrorCode code, Where where) const {
  std::string text(error_message(code));
  text += " in line ";
  text += std::to_string(line_);
  text += " of module ";
  text += parts_.module_name;
  text += " at address ";
  text += address_of(where);
  return text;
}

void Runtime::fatal_stop(ErrorCode code, Where where) {
  Console& console = parts_.console;
  console.line_break();
  console.write(fatal_stop_text(code, where));
  console.line_break();
  close_all_quietly();
  if (parts_.stops_wait_for_a_key) hit_any_key();
  present_the_end();
  leave_ = Leave{std::nullopt, 255};
}

void Runtime::break_stop() {
  parts_.keyboard.discard_typeahead();
  parts_.console.write("*Break*");
  close_all_quietly();
  if (parts_.stops_wait_for_a_key) hit_any_key();
  present_the_end();
  leave_ = Leave{std::nullopt, 0};
}

void Runtime::hangup_stop() {
  // The caller is gone: every file keeps what was typed, and nothing more is sent.
  parts_.console.silence();
  close_all_quietly();
  leave_ = Leave{std::nullopt, 0};
}

void Runtime::close_all_quietly() {
  // The run is ending: a record whose lock another run holds stays in its spool rather than
  // hold the end up. CLOSEALL closes every channel even when writing out one of them fails.
  parts_.files.stop_waiting();
  try {
    parts_.files.CLOSEALL();
  } catch (const RuntimeError&) {
  }
}

void Runtime::hit_any_key() {
  Console& console = parts_.console;
  console.line_break();
  console.write("Hit any key to return to system");
  console.present();
  // A moment for the keys already on their way to arrive, so that they are thrown away
  // rather than taken as the answer.
  parts_.keyboard.discard_typeahead(std::chrono::milliseconds(250));
  try {
    parts_.keyboard.WAITKEY();
  } catch (const RuntimeError&) {
  } catch (const BreakKey&) {
  } catch (const Hangup&) {
    console.silence();
  }
  console.line_break();
}

std::string_view Runtime::READFIELD(int channel, Where w) {
  std::string_view field;
  auto read = [&]() -> std::optional<ErrorCode> {
    const std::optional<std::string_view> next = parts_.files.fields(channel).next();
    if (!next) return ErrorCode::InputPastEnd;
    field = *next;
    return std::nullopt;
  };
  execute([](void* f) { return (*static_cast<decltype(read)*>(f))(); }, &read, w);
  return field;
}

void Runtime::ENDPROGRAM(Where w) {
  statement([&] { parts_.files.CLOSEALL(); }, w);
  if (!going_on()) return;
  present_the_end();
  leave_ = Leave{std::nullopt, 0};
}

void Runtime::present_the_end() {
  parts_.console.set_cursor_shape(CursorShape::Own);
  parts_.console.present();
}

}  // namespace vornak
