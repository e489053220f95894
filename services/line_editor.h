// The line editor of PROMPTINPUT as a pure state machine: keys in, the line, the edit position
// and the insert mode out. It shows nothing; the keyboard draws what it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"

namespace vornak {

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;

  // What the caller has to do after a key, besides showing the line.
  enum class Effect {
    None,          // the line, the position or the mode may have changed
    Beep,          // the key was refused; nothing changed
    Enter,         // the line is finished
    Break,         // the break key: the position is now at the end of the line
    ToggleLabels,  // Ctrl-T: show or hide the function-key label line
  };

  // A key from the terminal's decoder, or, for redirected input, Key{Character, byte}.
  Effect press(const Key& key);
  // An empty line in overwrite mode, as at the start; the line's room is kept.
  void reset() {
    line_.clear();
    position_ = 0;
    insert_ = false;
  }
  // Redirected input's bytes as keys, while they only type and the line has room: what
  // press(Key{Character, byte}) would do for each, in one step. How many were taken; the first
  // byte not taken has a rule of its own, or is refused.
  std::size_t type_run(std::string_view bytes);

  const std::string& line() const { return line_; }
  std::size_t position() const { return position_; }
  bool insert_mode() const { return insert_; }

 private:
  enum class Action {
    Put,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    DeleteLine,
    ToggleInsert,
    Tab,
    ToggleLabels,
    Break,
    Ignore,       // Ctrl-J: does nothing but end insert mode
    FunctionKey,  // does nothing at all
    Beep,
  };
  static Action action_of(const Key& key);
  static Action action_of_code(int code);
  static bool ends_insert(Action action);

  Effect type(std::string_view text);

  std::string line_;
  std::size_t position_ = 0;
  bool insert_ = false;
};

}  // namespace vornak
