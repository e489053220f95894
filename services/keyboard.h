// The keyboard: edited line input (PROMPTINPUT) and the single-key wait (WAITKEY), from a
// terminal's keys or from redirected standard input's bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_io.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"
#include "platform/utf8_keys.h"
#include "services/console.h"
#include "services/idle_limit.h"
#include "services/line_editor.h"

namespace vornak {

class Keyboard {
 public:
  // at_keyboard: the caller types at a terminal or over a connection (escape sequences
  // decoded, live echo, the input's end a hangup); otherwise each byte is the key of that code.
  // idle: how long each wait for a key may last; at its end the caller is told so and Hangup is
  // thrown, the run ending as if the caller had gone. utf8: the terminal's typing is UTF-8, each
  // character the key of its code page 437 byte (the locale's character set says so); without it
  // the typing is CP437, a valid UTF-8 character among it still the key of its glyph's byte.
  Keyboard(ByteSource& input, bool at_keyboard, Console& console, SignalWatcher& signals,
           IdleLimit idle = {}, bool utf8 = false);

  // Writes the prompt, edits one line and returns its one field, asking again with
  // "Redo from start" until the line holds exactly one. BreakKey on Ctrl-C or the break
  // signal, Hangup when the caller goes, InputPastEnd at the end of redirected input.
  // The field stays valid until the next line is edited.
  std::string_view PROMPTINPUT(std::string_view prompt);
  // The same, also asking again with "Redo from start" while the field is one that `refused`
  // says the line may not hold.
  using FieldCheck = bool (*)(std::string_view field);
  std::string_view PROMPTINPUT(std::string_view prompt, FieldCheck refused);
  // One key, not echoed: its character, or code 0 for a key without one. A break signal
  // during the wait does not end it: once the key has come, BreakKey is thrown in its place.
  // Hangup when the caller goes, InputPastEnd at the end of redirected input.
  std::string WAITKEY();
  // Type-ahead thrown away, and with a settle time also whatever arrives within it (before
  // "Hit any key to return to system": the keys already on their way are not the answer).
  void discard_typeahead(std::chrono::milliseconds settle = std::chrono::milliseconds(0));

  // Before each wait for a key that would really wait (nothing typed ahead, none at once):
  // whether something must reach the disk first, and what puts it there (never throws). So a
  // run killed while its caller thinks loses nothing given before.
  void keep_before_waits(std::function<bool()> pending, std::function<void()> keep) {
    pending_ = std::move(pending);
    keep_ = std::move(keep);
  }

  // Whether the function-key label line is on row 25. Ctrl-T shows it and hides it again; it
  // stays from one line input to the next.
  bool labels_shown() const { return labels_shown_; }

 private:
  class Echo;

  // The next key; nullopt when the break signal came first. Throws Hangup and InputPastEnd.
  // With `typing`, redirected input read ahead that only types goes to that line first.
  std::optional<Key> next_key(LineEditor* typing = nullptr);
  void idle_step(IdleLimit::Step step);
  std::optional<Key> terminal_byte(unsigned char byte);
  std::optional<Key> sequence_timeout();
  std::optional<Key> decoded(const Utf8KeyDecoder::Output& typed);
  void queue(const Key& key);
  std::optional<Key> next_queued();
  const std::string& edit_line();  // the line, kept until the next
  void finish_line(const LineEditor& editor, Echo* echo);
  void toggle_labels();

  ByteSource& input_;
  bool at_keyboard_;
  Console& console_;
  SignalWatcher& signals_;
  KeyDecoder decoder_;
  IdleLimit idle_;
  Utf8KeyDecoder utf8_decoder_;
  // The keys after the first of a byte, or of a wait's end, that completed several.
  std::array<Key, 4> queued_;
  std::size_t queued_from_ = 0, queued_to_ = 0;
  LineEditor editor_;  // one for every line, so that its text keeps its room
  bool labels_shown_ = false;
  std::function<bool()> pending_;
  std::function<void()> keep_;
};

}  // namespace vornak
