/*
 * Drives a LineEditor with scripted keys and checks the text, the cursor position, insert mode and
 * the effect each press returns. Most tests are tables: every row starts from a newly built
 * editor, so no state passes between rows. Keys are written as strings of control codes and
 * letters, which the helpers turn into one press for each byte. Named keys, which have no byte of
 * their own, are pressed directly as Key values.
 */
#include "services/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornak {
namespace {

using Effect = LineEditor::Effect;
using Name = Key::Name;

// Each byte is the key of that code, as redirected input gives them.
std::vector<Effect> type(LineEditor& editor, const std::string& codes) {
  // One effect for each key, in the order pressed, so a test can compare a whole sequence and not
  // just the last result.
  std::vector<Effect> effects;
  for (char c : codes) {
    // The cast keeps bytes above 127 positive where char is signed: \xff has to arrive as code
    // 255, not as -1.
    effects.push_back(editor.press(Key{Name::Character, static_cast<unsigned char>(c)}));
  }
  return effects;
}

// Drops the effects: for tests that only need an editor brought to a given state. It begins with
// an empty line and insert mode off.
LineEditor typed(const std::string& codes) {
  LineEditor editor;
  type(editor, codes);
  return editor;
}

// Control codes of the keys, for readable rows.
const std::string kLeft = "\x1d", kRight = "\x1c", kHome = "\x0b", kEnd = "\x0e";
// Each code is a string of its own because a hex escape swallows the hex digits after it: "\x15d"
// would be read as one escape, while kCtrlU + "d" stays two keys.
const std::string kWordLeft = "\x02", kWordRight = "\x06", kDeleteToEnd = "\x05";
const std::string kIns = "\x12", kBackspace = "\x08", kEsc = "\x1b", kCtrlU = "\x15";

TEST(LineEditor, KeysEditTheLine) {
  struct Row {
    std::string keys;
    std::string line;
    // Counted from 0, so a cursor after the last character equals the length of the line.
    std::size_t position;
  };
  // Typing overwrites unless Ins was pressed. After "abc" and two Lefts the cursor is at 1: X
  // replaces b and gives "aXc", but with Ins it goes before b and gives "aXbc". The row holding
  // \x00 passes its length, 5, since a string built from a plain literal would end at the zero.
  const std::vector<Row> rows = {
      {"abc", "abc", 3},
      {"abc" + kLeft + kLeft + "X", "aXc", 2},
      {"abc" + kLeft + kLeft + kIns + "X", "aXbc", 2},
      {"abc" + kHome + "XYZW", "XYZW", 4},
      {"abc" + kHome + kEnd, "abc", 3},
      {kLeft + "a" + kLeft + kLeft, "a", 0},
      {"abc" + kLeft + kRight, "abc", 3},
      // Backspace deletes to the left, and at the start the character under the cursor.
      {"abc" + kBackspace, "ab", 2},
      {"abc" + kLeft + kBackspace, "ac", 1},
      {"abc" + kHome + kBackspace, "bc", 0},
      {"abc" + kHome + kRight + kBackspace, "bc", 0},
      {kBackspace, "", 0},
      // Right at the end types a blank.
      {"ab" + kRight + kRight, "ab  ", 4},
      // Tab: blanks up to the next multiple of 8, at least one, typed like characters.
      {"\t", std::string(8, ' '), 8},
      {"abc\t", "abc     ", 8},
      {"abcdefgh\t", "abcdefgh        ", 16},
      {"abcdefghij" + kHome + "\t", "        ij", 8},
      {"ab" + kHome + kIns + "\t", "        ab", 8},
      {"abcdef" + kLeft + kLeft + kLeft + kDeleteToEnd, "abc", 3},
      {"abc" + kDeleteToEnd, "abc", 3},
      {"abc" + kLeft + kEsc, "", 0},
      {"abc" + kCtrlU + "d", "d", 1},
      {"a\nb", "ab", 2},
      // The control codes that are characters.
      {"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11},
      {"\x7f\xff", "\x7f\xff", 2},
      // Keys that only beep change nothing.
      {"ab" + kLeft + std::string("\x00\x07\x0c\x1e\x1f", 5), "ab", 1},
  };
  for (const Row& row : rows) {
    LineEditor editor = typed(row.keys);
    // PrintToString escapes the control codes, which would otherwise be invisible or disturb the
    // terminal in a failure message.
    EXPECT_EQ(editor.line(), row.line) << "keys: " << testing::PrintToString(row.keys);
    EXPECT_EQ(editor.position(), row.position) << "keys: " << testing::PrintToString(row.keys);
  }
}

TEST(LineEditor, WordMovesStopAtTheStartsOfWords) {
  // Words are runs of letters and digits; blanks, the hyphen and the comma separate them. The
  // starts are thus foo at 0, bar at 5, baz9 at 9 and x at 15, and the end of the line is 16,
  // where every row's keys begin.
  const std::string line = "foo  bar-baz9 ,x";
  struct Row {
    std::string keys;
    std::size_t position;
  };
  const std::vector<Row> rows = {
      {kWordLeft, 15},
      {kWordLeft + kWordLeft, 9},
      {kWordLeft + kWordLeft + kWordLeft, 5},
      {kWordLeft + kWordLeft + kWordLeft + kWordLeft, 0},
      {kWordLeft + kWordLeft + kWordLeft + kWordLeft + kWordLeft, 0},
      {kHome + kWordRight, 5},
      {kHome + kWordRight + kWordRight, 9},
      {kHome + kWordRight + kWordRight + kWordRight, 15},
      {kHome + kWordRight + kWordRight + kWordRight + kWordRight, 16},
      {kHome + kRight + kWordRight, 5},
      {kHome + kRight + kRight + kRight + kRight + kWordLeft, 0},
  };
  for (const Row& row : rows) {
    LineEditor editor = typed(line + row.keys);
    EXPECT_EQ(editor.position(), row.position) << "keys: " << testing::PrintToString(row.keys);
    // A word move must leave the text alone, unlike Right, which types a blank at the end.
    EXPECT_EQ(editor.line(), line);
  }
}

TEST(LineEditor, WhichKeysEndInsertMode) {
  struct Row {
    Key key;
    bool stays_on;
  };
  auto code = [](int c) { return Key{Name::Character, c}; };
  // Moving, deleting to the end, clearing, Enter and Break end the mode. Typing, Tab, Backspace
  // and Delete keep it, and so do keys that change nothing in the line.
  const std::vector<Row> rows = {
      {code(13), false},
      {code(29), false},
      {code(28), false},
      {code(11), false},
      {code(14), false},
      {code(2), false},
      {code(6), false},
      {code(5), false},
      {code(27), false},
      {code(21), false},
      {code(10), false},
      {code(3), false},
      {code(18), false},  // Ins switches it off again
      {Key{Name::Left, 0}, false},
      {Key{Name::Escape, 27}, false},
      {code('x'), true},
      {code(8), true},
      {Key{Name::Delete, 0}, true},
      {code(9), true},
      {code(20), true},
      {code(7), true},
      {code(0), true},
      {code(12), true},
      {Key{Name::Function, 1}, true},
      {Key{Name::Up, 0}, true},
      {Key{Name::Down, 0}, true},
      {Key{Name::CtrlHome, 0}, true},
      {Key{Name::Unknown, 0}, true},
  };
  for (const Row& row : rows) {
    // The cursor is left between b and c, so both Backspace and Delete have a character to remove.
    LineEditor editor = typed("abc" + kLeft + kIns);
    // Without this check, the rows that expect the mode to be off would pass even if Ins had never
    // switched it on.
    ASSERT_TRUE(editor.insert_mode());
    editor.press(row.key);
    EXPECT_EQ(editor.insert_mode(), row.stays_on)
        << "key " << static_cast<int>(row.key.name) << "/" << row.key.code;
  }
}

TEST(LineEditor, NamedKeysDoWhatTheirCodesDo) {
  // Backspace comes with code 127, which as a plain character is typed into the line, so the name
  // has to decide and not the code. Names with no action here are paired with 7, the code that
  // beeps.
  const std::vector<std::pair<Key, int>> pairs = {
      {{Name::Enter, 13}, 13},      {{Name::Backspace, 127}, 8}, {{Name::Left, 0}, 29},
      {{Name::Right, 0}, 28},       {{Name::Home, 0}, 11},       {{Name::End, 0}, 14},
      {{Name::CtrlLeft, 0}, 2},     {{Name::CtrlRight, 0}, 6},   {{Name::CtrlEnd, 0}, 5},
      {{Name::Escape, 27}, 27},     {{Name::Insert, 0}, 18},     {{Name::Up, 0}, 7},
      {{Name::CtrlPageDown, 0}, 7}, {{Name::Unknown, 0}, 7},
  };
  for (const auto& [named, code] : pairs) {
    for (bool insert : {false, true}) {
      // Three Lefts from 7 put the cursor at 4, on the t of "two", so moves in both directions and
      // deleting to the end all have a visible result.
      const std::string start = "one two" + kLeft + kLeft + kLeft + (insert ? kIns : "");
      LineEditor by_name = typed(start);
      LineEditor by_code = typed(start);
      Effect a = by_name.press(named);
      Effect b = by_code.press(Key{Name::Character, code});
      EXPECT_EQ(a, b) << "code " << code;
      EXPECT_EQ(by_name.line(), by_code.line()) << "code " << code;
      EXPECT_EQ(by_name.position(), by_code.position()) << "code " << code;
      EXPECT_EQ(by_name.insert_mode(), by_code.insert_mode()) << "code " << code;
    }
  }
}

TEST(LineEditor, TellsTheCallerWhatToDo) {
  // The same editor serves the whole test, so the order of the presses matters. The cursor is at
  // 1, and Enter leaves line and cursor as they were: the later Delete removes b and leaves "ac".
  LineEditor editor = typed("abc" + kLeft + kLeft);
  EXPECT_EQ(type(editor, "\x07\x14\x0d"),
            (std::vector<Effect>{Effect::Beep, Effect::ToggleLabels, Effect::Enter}));
  EXPECT_EQ(editor.press(Key{Name::Function, 12}), Effect::None);
  EXPECT_EQ(editor.press(Key{Name::Delete, 0}), Effect::None);
  EXPECT_EQ(editor.line(), "ac");
  // The break key first moves to the end of the text.
  EXPECT_EQ(type(editor, "\x03"), std::vector<Effect>{Effect::Break});
  EXPECT_EQ(editor.position(), 2u);
}

TEST(LineEditor, TheLineHoldsAtMost255Characters) {
  const std::string full(255, 'x');
  struct Row {
    std::string keys;  // typed after the full line
    std::string line;
    // One entry for each byte of keys, the cursor keys included.
    std::vector<Effect> effects;
  };
  // Right beeps here because at the end it would type a blank. Ins has to follow Home, since Home
  // ends insert mode.
  const std::vector<Row> rows = {
      {"y", full, {Effect::Beep}},
      {kRight, full, {Effect::Beep}},
      {"\t", full, {Effect::Beep}},
      {kHome + kIns + "y", full, {Effect::None, Effect::None, Effect::Beep}},
      // Overwriting inside a full line makes it no longer.
      {kHome + "y", "y" + full.substr(1), {Effect::None, Effect::None}},
      {kHome + "\t", std::string(8, ' ') + full.substr(8), {Effect::None, Effect::None}},
  };
  for (const Row& row : rows) {
    LineEditor editor = typed(full);
    EXPECT_EQ(type(editor, row.keys), row.effects) << testing::PrintToString(row.keys);
    EXPECT_EQ(editor.line(), row.line) << testing::PrintToString(row.keys);
  }
  // A tab that would pass the limit is refused whole, not cut short.
  LineEditor editor = typed(std::string(250, 'x'));
  // From 250 the next multiple of 8 is 256, one past the limit, so none of the 6 blanks is typed.
  EXPECT_EQ(type(editor, "\t"), std::vector<Effect>{Effect::Beep});
  EXPECT_EQ(editor.line().size(), 250u);
  // Three Backspaces bring the length to 247; the tab then needs a single blank to reach 248,
  // which fits.
  EXPECT_EQ(type(editor, kBackspace + kBackspace + kBackspace + "\t"),
            (std::vector<Effect>{Effect::None, Effect::None, Effect::None, Effect::None}));
  EXPECT_EQ(editor.line().size(), 248u);
}

}  // namespace
}  // namespace vornak
