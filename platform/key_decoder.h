// Turns a terminal's bytes into keys. It is fed bytes and told when a wait ran out; it never
// reads anything itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vornak {

struct Key {
  enum class Name {
    Character,  // code holds the character (0-255), control codes included
    Enter,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    Left,
    Right,
    Up,
    Down,
    CtrlLeft,
    CtrlRight,
    CtrlHome,
    CtrlEnd,
    CtrlPageDown,
    PageUp,
    PageDown,
    Function,  // code holds 1..12
    Escape,
    Unknown,  // an escape sequence not in the table: one key without a character
  };
  Name name = Name::Character;
  int code = 0;  // Enter 13, Escape 27, Backspace the byte that meant it (8 or 127)
  friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscapeTimeoutMs = 250;
  // The longest sequence held. A longer one is given up as one Unknown key, and the rest of it
  // is swallowed up to its final byte, so that endless input cannot grow memory.
  static constexpr std::size_t kMaxHeld = 32;

  // Feeds one byte; returns a key once one is complete.
  std::optional<Key> feed(unsigned char byte);
  // The wait for the next byte ran out: a pending ESC (or a cut sequence) becomes its key.
  std::optional<Key> timeout();
  // Whether bytes of an unfinished sequence are held (the caller then waits with the timeout).
  bool pending() const { return !held_.empty() || swallowing_; }
  // Forgets an unfinished sequence (type-ahead thrown away).
  void reset() {
    held_.clear();
    swallowing_ = false;
  }

 private:
  std::optional<Key> start(unsigned char byte);
  std::optional<Key> continue_sequence(unsigned char byte);
  std::optional<Key> finish(Key key);

  std::string held_;         // the bytes of the unfinished sequence, ESC first
  bool after_cr_ = false;    // the last byte was a CR: an LF or NUL now belongs to it
  bool swallowing_ = false;  // inside an overlong sequence already given up
};

}  // namespace vornak
