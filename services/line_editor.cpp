/*
 * Each key is first reduced to an action, by its name or, for a character, by its code, and the
 * action then changes the line, the position or the insert mode. Whatever adds text, be it a
 * character, a tab, the space from Right or a run of bytes, goes through one routine that enforces
 * the 255-byte limit. The position stays between 0 and the line's length throughout, and the index
 * arithmetic relies on that.
 */
#include "services/line_editor.h"

#include <algorithm>

#include "platform/ascii.h"

namespace vornak {

namespace {

bool is_word_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

}  // namespace

LineEditor::Action LineEditor::action_of_code(int code) {
  // Everything from 32 up is text, so 127 types a character rather than deleting one; a code below
  // 0 or above 255 falls to the beep.
  if (code >= 32 && code <= 255) return Action::Put;
  // clang-format off
  switch (code) {
    case 1: case 4: case 15: case 16: case 17: case 19:
    case 22: case 23: case 24: case 25: case 26:
      return Action::Put;
    case 2: return Action::WordLeft;
    case 3: return Action::Break;
    case 5: return Action::DeleteToEnd;
    case 6: return Action::WordRight;
    case 8: return Action::Backspace;
    case 9: return Action::Tab;
    case 10: return Action::Ignore;
    case 11: return Action::Home;
    case 13: return Action::Enter;
    case 14: return Action::End;
    case 18: return Action::ToggleInsert;
    case 20: return Action::ToggleLabels;
    case 21: case 27: return Action::DeleteLine;
    case 28: return Action::Right;
    case 29: return Action::Left;
    default: return Action::Beep;  // 0, 7, 12, 30, 31
  }
  // clang-format on
}

LineEditor::Action LineEditor::action_of(const Key& key) {
  using Name = Key::Name;
  switch (key.name) {
    case Name::Character: return action_of_code(key.code);
    case Name::Enter: return Action::Enter;
    case Name::Backspace: return Action::Backspace;
    case Name::Delete: return Action::Delete;
    case Name::Insert: return Action::ToggleInsert;
    case Name::Home: return Action::Home;
    case Name::End: return Action::End;
    case Name::Left: return Action::Left;
    case Name::Right: return Action::Right;
    case Name::CtrlLeft: return Action::WordLeft;
    case Name::CtrlRight: return Action::WordRight;
    case Name::CtrlEnd: return Action::DeleteToEnd;
    case Name::Escape: return Action::DeleteLine;
    case Name::Function: return Action::FunctionKey;
    case Name::Up:
    case Name::Down:
    case Name::CtrlHome:
    case Name::CtrlPageDown:
    case Name::PageUp:
    case Name::PageDown:
    case Name::Unknown: return Action::Beep;
  }
  return Action::Beep;
}

// Up and Down only beep, so they keep the mode like every other key that only beeps.
bool LineEditor::ends_insert(Action action) {
  switch (action) {
    case Action::Enter:
    case Action::Left:
    case Action::Right:
    case Action::Home:
    case Action::End:
    case Action::WordLeft:
    case Action::WordRight:
    case Action::DeleteToEnd:
    case Action::DeleteLine:
    case Action::Ignore:
    case Action::Break: return true;
    default: return false;
  }
}

LineEditor::Effect LineEditor::press(const Key& key) {
  Action action = action_of(key);
  // Insert mode ends before the action runs, even when the key then moves nothing, such as Left at
  // position 0. Backspace, Delete and Tab keep it.
  if (ends_insert(action)) insert_ = false;
  switch (action) {
    case Action::Put: {
      const char typed = static_cast<char>(key.code);
      return type(std::string_view(&typed, 1));
    }
    case Action::Enter: return Effect::Enter;
    case Action::Backspace:
      if (position_ > 0) {
        line_.erase(--position_, 1);
      } else if (!line_.empty()) {
        // At position 0 the line's first character goes instead, and the position stays 0.
        line_.erase(0, 1);
      }
      return Effect::None;
    case Action::Delete:
      if (position_ < line_.size()) line_.erase(position_, 1);
      return Effect::None;
    case Action::Left:
      if (position_ > 0) --position_;
      return Effect::None;
    case Action::Right:
      if (position_ < line_.size()) {
        ++position_;
        return Effect::None;
      }
      // At the line's end Right lengthens the line by a space, and beeps once it holds 255 bytes.
      return type(" ");
    case Action::Home: position_ = 0; return Effect::None;
    case Action::End: position_ = line_.size(); return Effect::None;
    // First back over the separators, then over the word: in "ab, cd" position 4 goes to 2 and
    // then to 0.
    case Action::WordLeft:
      while (position_ > 0 && !is_word_char(line_[position_ - 1])) --position_;
      while (position_ > 0 && is_word_char(line_[position_ - 1])) --position_;
      return Effect::None;
    // Word first, then separators, to land on the next word's start: in "ab, cd" position 0 goes
    // to 2, then 4.
    case Action::WordRight:
      while (position_ < line_.size() && is_word_char(line_[position_])) ++position_;
      while (position_ < line_.size() && !is_word_char(line_[position_])) ++position_;
      return Effect::None;
    case Action::DeleteToEnd: line_.erase(position_); return Effect::None;
    case Action::DeleteLine:
      line_.clear();
      position_ = 0;
      return Effect::None;
    case Action::ToggleInsert: insert_ = !insert_; return Effect::None;
    // Blanks up to the next multiple of 8: position 3 gives 5, position 8 gives 8. At position 250
    // the 6 blanks would reach 256, so none is typed.
    case Action::Tab: return type(std::string(8 - position_ % 8, ' '));
    case Action::ToggleLabels: return Effect::ToggleLabels;
    case Action::Break: position_ = line_.size(); return Effect::Break;
    case Action::Ignore:
    case Action::FunctionKey: return Effect::None;
    case Action::Beep: return Effect::Beep;
  }
  return Effect::Beep;
}

std::size_t LineEditor::type_run(std::string_view bytes) {
  // Typing one character grows the line by one in insert mode, and past the position only
  // where it reaches the line's end otherwise: as many fit as are left to the limit.
  const std::size_t room = kMaxLength - (insert_ ? line_.size() : position_);
  // Cannot wrap below zero, as neither value exceeds the limit. With 255 bytes and position 250,
  // overwrite mode has room for 5 and insert mode for none.
  const std::string_view fitting = bytes.substr(0, room);
  std::size_t count = leading_printable(fitting);
  // The control codes that type (Ctrl-A, Ctrl-D...) are rare: one at a time.
  while (count < fitting.size() &&
         action_of_code(static_cast<unsigned char>(fitting[count])) == Action::Put)
    count += 1 + leading_printable(fitting.substr(count + 1));
  // type() is all or nothing, so the run is cut to the room beforehand and this call cannot be
  // refused.
  if (count > 0) type(bytes.substr(0, count));
  return count;
}

// Puts the text at the position, inserting or overwriting; all of it or, when the line would
// grow past its limit, none of it.
LineEditor::Effect LineEditor::type(std::string_view text) {
  std::size_t grown =
      insert_ ? line_.size() + text.size() : std::max(line_.size(), position_ + text.size());
  if (grown > kMaxLength) return Effect::Beep;
  if (position_ == line_.size()) {
    line_ += text;  // typing at the end, in either mode
  } else if (insert_) {
    line_.insert(position_, text);
  } else {
    // Replaces only what exists and lets the rest extend the line: 5 bytes at position 8 of 10
    // take the place of 2 and leave 13.
    line_.replace(position_, std::min(text.size(), line_.size() - position_), text);
  }
  position_ += text.size();
  return Effect::None;
}

}  // namespace vornak
