#include "services/keyboard.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "services/errors.h"
#include "services/field_reader.h"
#include "services/line_editor.h"

namespace vornak {

namespace {

constexpr int kColumns = Frame::kColumns;

// The cursor shows only while a line input waits for a key; whichever way the input ends,
// it is hidden again.
class CursorHiddenAtEnd {
 public:
  explicit CursorHiddenAtEnd(Console& console) : console_(console) {}
  ~CursorHiddenAtEnd() { console_.set_cursor_shape(CursorShape::Hidden); }
  CursorHiddenAtEnd(const CursorHiddenAtEnd&) = delete;
  CursorHiddenAtEnd& operator=(const CursorHiddenAtEnd&) = delete;

 private:
  Console& console_;
};

// What WAITKEY returns for a key: its character, or code 0 for a key that gives none.
std::string text_of(const Key& key) {
  switch (key.name) {
    case Key::Name::Character:
    case Key::Name::Enter:
    case Key::Name::Backspace:
    case Key::Name::Escape: return std::string(1, static_cast<char>(key.code));
    default: return std::string(1, '\0');
  }
}

}  // namespace

// Shows the line being edited on the screen model, from the cell where editing began. Typing
// may scroll the window under the line, so the start row follows the console's scroll count.
class Keyboard::Echo {
 public:
  explicit Echo(Console& console)
      : console_(console),
        row_(console.frame().cursor_row),
        column_(console.frame().cursor_column),
        scrolls_(console.scroll_count()) {}

  // Brings the screen to the line, redrawing from the first changed character and blanking
  // cells the line no longer covers, and puts the cursor at the position.
  void show(const std::string& line, std::size_t position) {
    auto differ = std::mismatch(line.begin(), line.end(), shown_.begin(), shown_.end());
    auto from = static_cast<std::size_t>(differ.first - line.begin());
    if (from < line.size() || shown_.size() > line.size()) {
      place(from, true);
      console_.write_screen(std::string_view(line).substr(from));
      if (shown_.size() > line.size()) {
        console_.write_screen(std::string(shown_.size() - line.size(), ' '));
      }
      shown_ = line;
    }
    place(position, position == line.size());
  }

 private:
  // Puts the cursor on the cell of the character at `index`. With `open`, a cell at the start
  // of a row is reached as column 81 of the row before, as the character rules leave the cursor
  // after a full row: what is written next breaks the line first, and scrolls the window if
  // the row is not there yet.
  void place(std::size_t index, bool open) {
    long offset = static_cast<long>(column_ - 1) + static_cast<long>(index);
    long row = start_row() + offset / kColumns;
    long column = offset % kColumns + 1;
    if (open && offset > 0 && column == 1) {
      --row;
      column = kColumns + 1;
    }
    row = std::clamp(row, 1L, static_cast<long>(Frame::kRows));
    console_.set_cursor(static_cast<int>(row), static_cast<int>(column));
  }

  long start_row() const { return row_ - (console_.scroll_count() - scrolls_); }

  Console& console_;
  int row_;
  int column_;
  long scrolls_;
  std::string shown_;  // what the screen shows of the line
};

Keyboard::Keyboard(ByteSource& input, bool at_keyboard, Console& console, SignalWatcher& signals,
                   IdleLimit idle, bool utf8)
    : input_(input),
      at_keyboard_(at_keyboard),
      console_(console),
      signals_(signals),
      idle_(idle),
      utf8_decoder_(utf8 ? Utf8KeyDecoder::Typing::Utf8 : Utf8KeyDecoder::Typing::Cp437) {}

std::string_view Keyboard::PROMPTINPUT(std::string_view prompt) {
  return PROMPTINPUT(prompt, nullptr);
}

std::string_view Keyboard::PROMPTINPUT(std::string_view prompt, FieldCheck refused) {
  CursorHiddenAtEnd hidden(console_);
  for (;;) {
    console_.write(prompt);
    const std::string& line = edit_line();
    const ScannedView scanned = scan_field(line, 0);
    if (scanned.next >= line.size() && !(refused && refused(scanned.field))) return scanned.field;
    console_.line_break();
    console_.write("Redo from start");
    console_.line_break();
  }
}

const std::string& Keyboard::edit_line() {
  LineEditor& editor = editor_;
  editor.reset();
  std::optional<Echo> echo;
  if (at_keyboard_) echo.emplace(console_);
  for (;;) {
    console_.set_cursor_shape(editor.insert_mode() ? CursorShape::HalfBlock
                                                   : CursorShape::Underline);
    std::optional<Key> key = next_key(&editor);
    // The break signal while a line is edited is the break key, as Ctrl-C is.
    switch (editor.press(key ? *key : Key{Key::Name::Character, 3})) {
      case LineEditor::Effect::None: break;
      case LineEditor::Effect::Beep: console_.beep(); break;
      case LineEditor::Effect::ToggleLabels: toggle_labels(); break;
      case LineEditor::Effect::Break:
        if (echo) echo->show(editor.line(), editor.position());
        console_.set_cursor_shape(CursorShape::Hidden);
        console_.present();
        throw BreakKey{};
      case LineEditor::Effect::Enter:
        finish_line(editor, echo ? &*echo : nullptr);
        return editor.line();
    }
    if (echo) echo->show(editor.line(), editor.position());
  }
}

// Enter: the cursor goes to the start of the row after the typed text. A redirected output has
// seen nothing of the editing and gets the finished line now; with redirected input nothing
// was echoed, and the line is written as text.
void Keyboard::finish_line(const LineEditor& editor, Echo* echo) {
  if (echo) {
    echo->show(editor.line(), editor.line().size());
    if (console_.redirected()) console_.write_stream(editor.line());
  } else {
    console_.write(editor.line());
  }
  console_.line_break();
}

std::string Keyboard::WAITKEY() {
  console_.set_cursor_shape(CursorShape::Hidden);
  // A break does not end this wait; it ends the program once the wait is over.
  bool break_came = false;
  for (;;) {
    std::optional<Key> key;
    try {
      key = next_key();
    } catch (const RuntimeError&) {
      if (break_came) throw BreakKey{};
      throw;
    }
    if (!key) {
      break_came = true;
      continue;
    }
    if (break_came) throw BreakKey{};
    return text_of(*key);
  }
}

std::optional<Key> Keyboard::next_key(LineEditor* typing) {
  // The idle time starts again with the wait and with each byte. A byte read ahead comes
  // without a wait, and then the clock is not needed.
  bool timed = false;
  for (;;) {
    // Drawn before a wait, and before the signals are looked at: a write that finds the caller
    // gone is a hangup, and no wait for a key must begin after it. Input read ahead comes
    // without a wait, and what it changes is drawn once it has run out.
    if (!input_.ready()) console_.present();
    switch (signals_.take()) {
      case Signal::Hangup: throw Hangup{};
      case Signal::Break: return std::nullopt;
      case Signal::None: break;
    }
    if (std::optional<Key> key = next_queued()) return key;
    // Redirected input read ahead: the bytes that only type go to the line in one run, each
    // as the key it is, and the checks above are made again before the next.
    if (typing && !at_keyboard_) {
      if (const std::size_t typed = typing->type_run(input_.ahead()); typed > 0) {
        input_.skip(typed);
        if (idle_.warned()) {
          console_.clear_notice();
          idle_.restart(input_.now());
        }
        continue;
      }
    }
    if (!timed && !input_.ready()) {
      idle_.restart(input_.now());
      timed = true;
    }
    std::optional<ByteSource::Time> sequence_ends;
    if (at_keyboard_ && (decoder_.pending() || utf8_decoder_.ends_with_wait()))
      sequence_ends = input_.now() + std::chrono::milliseconds(KeyDecoder::kEscapeTimeoutMs);
    // The earlier deadline is the one the wait ends at.
    std::optional<IdleLimit::Due> idle = idle_.next();
    if (idle && sequence_ends && *sequence_ends <= idle->at) idle.reset();
    // Only a wait that is a wait keeps what is pending: type-ahead and redirected input that
    // runs on cost nothing more.
    if (pending_ && !input_.ready() && pending_() && input_.would_wait()) keep_();
    ByteSource::Result got = input_.read(idle ? std::optional(idle->at) : sequence_ends);
    switch (got.kind) {
      case ByteSource::Result::Kind::Byte:
        // Any byte is the caller at the keyboard, a key not yet complete included. A key ends
        // this wait, and the next wait starts the time again.
        if (idle_.warned()) {
          console_.clear_notice();
          idle_.restart(input_.now());
        }
        if (!at_keyboard_) return Key{Key::Name::Character, got.byte};
        if (std::optional<Key> key = terminal_byte(got.byte)) return key;
        idle_.restart(input_.now());
        timed = true;
        break;
      case ByteSource::Result::Kind::Timeout:
        if (idle) {
          idle_step(idle->step);
        } else if (std::optional<Key> key = sequence_timeout()) {
          return key;
        }
        break;
      case ByteSource::Result::Kind::Signal: break;  // taken at the top
      case ByteSource::Result::Kind::End:
        // A terminal that closed, or a connection that ended, is a caller who has gone; a pipe
        // or a file has run out.
        if (at_keyboard_ || signals_.hung_up()) throw Hangup{};
        raise(ErrorCode::InputPastEnd);
    }
  }
}

// A typed character becomes its code page byte before the key decoder sees it. One byte can
// complete several keys: a character it cut short (refused, or its bytes' own keys), then its
// own.
std::optional<Key> Keyboard::terminal_byte(unsigned char byte) {
  return decoded(utf8_decoder_.feed(byte));
}

// The wait for the rest of a sequence ran out: a character under way is given up first, and its
// bytes may end an escape sequence; what is still held then is cut short.
std::optional<Key> Keyboard::sequence_timeout() {
  std::optional<Key> first = decoded(utf8_decoder_.timeout());
  if (std::optional<Key> key = decoder_.timeout()) {
    if (first)
      queue(*key);
    else
      first = key;
  }
  return first;
}

std::optional<Key> Keyboard::decoded(const Utf8KeyDecoder::Output& typed) {
  std::optional<Key> first;
  for (int i = 0; i < typed.count; ++i) {
    std::optional<Key> key;
    if (typed.items[i].kind == Utf8KeyDecoder::Typed::Kind::Refused) {
      // A key that gives no character: the line editor refuses it with a beep. After an ESC it
      // is one key with it, as ESC and any other byte are.
      decoder_.reset();
      key = Key{Key::Name::Unknown, 0};
    } else {
      key = decoder_.feed(typed.items[i].byte);
    }
    if (!key) continue;
    if (first)
      queue(*key);
    else
      first = key;
  }
  return first;
}

// The queue is empty whenever a byte is read, and a byte or a wait's end completes at most four
// keys: the first is given out at once, the rest fit.
void Keyboard::queue(const Key& key) {
  queued_.at(queued_to_++) = key;
}

std::optional<Key> Keyboard::next_queued() {
  if (queued_from_ == queued_to_) return std::nullopt;
  const Key key = queued_[queued_from_++];
  if (queued_from_ == queued_to_) queued_from_ = queued_to_ = 0;
  return key;
}

// The warning comes with a beep and leaves the screen as it is; at the limit the caller reads
// why the door ends, and the run ends as it does when the caller has gone.
void Keyboard::idle_step(IdleLimit::Step step) {
  idle_.reached(step);
  if (step == IdleLimit::Step::Warning) {
    console_.beep();
    console_.show_notice(idle_.warning_text());
    return;
  }
  console_.show_notice(idle_.end_text());
  console_.present();
  throw Hangup{};
}

void Keyboard::discard_typeahead(std::chrono::milliseconds settle) {
  input_.discard_pending();
  decoder_.reset();
  utf8_decoder_.reset();
  queued_from_ = queued_to_ = 0;
  if (settle <= settle.zero()) return;
  // What arrives meanwhile goes through the decoder, so that a key whose bytes straddle the
  // end of the settle time is thrown away whole. A signal is left for the next wait.
  const ByteSource::Time deadline = input_.now() + settle;
  while (!signals_.hung_up()) {
    ByteSource::Time until = deadline;
    if (at_keyboard_ && (decoder_.pending() || utf8_decoder_.pending()))
      until = std::max(deadline,
                       input_.now() + std::chrono::milliseconds(KeyDecoder::kEscapeTimeoutMs));
    const ByteSource::Result got = input_.read(until);
    if (got.kind == ByteSource::Result::Kind::Byte) {
      if (at_keyboard_) {
        terminal_byte(got.byte);
        queued_from_ = queued_to_ = 0;
      }
    } else if (got.kind == ByteSource::Result::Kind::Timeout) {
      if (!decoder_.pending() && !utf8_decoder_.pending()) break;
      decoder_.timeout();
      utf8_decoder_.reset();
    } else if (got.kind == ByteSource::Result::Kind::End) {
      break;
    }
  }
}

// The label line of the ten function keys: each key's number and an empty field (shown in
// reverse, black on grey) in eight columns, as BASIC's KEY line showed them.
void Keyboard::toggle_labels() {
  labels_shown_ = !labels_shown_;
  console_.set_row25_reserved(labels_shown_);
  const int row = console_.frame().cursor_row;
  const int column = console_.frame().cursor_column;
  const int foreground = console_.foreground();
  const int background = console_.background();
  console_.set_cursor(Frame::kRows, 1);
  if (labels_shown_) {
    for (int n = 1; n <= 10; ++n) {
      std::string number = std::to_string(n);
      console_.write_screen(number);
      console_.SETCOLOR(0, 7);
      console_.write_screen(std::string(7 - number.size(), ' '));
      console_.SETCOLOR(foreground, background);
      console_.write_screen(" ");
    }
  } else {
    console_.write_screen(std::string(kColumns, ' '));
  }
  console_.set_cursor(row, column);
}

}  // namespace vornak
