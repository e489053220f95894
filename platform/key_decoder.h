// Turns a terminal's bytes into keys. It is fed bytes and told when a wait ran out; it never
// reads anything itself.
#pragma once

#include <optional>
#include <string>

namespace vornak {

struct Key {
  enum class Name {
    Character,  // code holds the character (0-255), control codes included
    Enter, Backspace, Delete, Insert, Home, End, Left, Right, Up, Down,
    CtrlLeft, CtrlRight, CtrlHome, CtrlEnd, CtrlPageDown, PageUp, PageDown,
    Function,  // code holds 1..12
    Escape,
    Unknown,  // an escape sequence not in the table: one key without a character
  };
  Name name = Name::Character;
  int code = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscapeTimeoutMs = 250;

  // Feeds one byte; returns a key once one is complete.
  std::optional<Key> feed(unsigned char byte);
  // The wait for the next byte ran out: a pending ESC (or a cut sequence) becomes its key.
  std::optional<Key> timeout();
  // Whether bytes of an unfinished sequence are held (the caller then waits with the timeout).
  bool pending() const { return !held_.empty(); }
  void reset() { held_.clear(); }

 private:
  std::string held_;
  bool after_cr_ = false;
};

}  // namespace vornak
