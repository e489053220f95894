// A terminal emulated by libvterm inside the test process, fed the bytes the display writes,
// and the check that it shows what the screen model holds.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/frame.h"

namespace vornak::test {

// A terminal of rows x columns that keeps the cursor's visibility and shape. UTF-8.
class Emulator {
 public:
  explicit Emulator(int rows = 25, int columns = 80);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes);
  // What the terminal itself sends back since the last call (answers to status requests, such
  // as a cursor position report), for a test that plays the caller's terminal to the end.
  std::string take_replies();
  // The terminal's window changes size (its contents kept where they fit).
  void resize(int rows, int columns);
  // Every cell as it shows (see screen_dump).
  std::string dump() const;

  VTermScreenCell cell(int row, int column) const;  // 1-based, as the model counts
  char32_t glyph(int row, int column) const;        // an erased cell shows a blank
  std::pair<int, int> cursor() const;               // row, column from 1
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // a VTERM_PROP_CURSORSHAPE_* value
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  static int on_property(VTermProp prop, VTermValue* value, void* user);

  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

// What a libvterm screen shows, as text for a test to compare and print: each row's glyphs,
// then each run of cells that differ from the terminal's default colours, with its colours,
// then the cursor (where it is, and whether it is shown).
std::string screen_dump(VTerm* vt, bool cursor_visible);

// Whether the emulated terminal shows the model's cell: the glyph, and the colours that can be
// seen (a blank shows only its background).
::testing::AssertionResult shows(const Emulator& emu, const Frame& frame, int row, int column);

// Whether every cell the program owns, on the rows and columns the terminal has, shows as the
// model holds it (but for one cell to `skip`), and the cursor stands where the model has it.
::testing::AssertionResult shows_frame(const Emulator& emu, const Frame& frame,
                                       std::pair<int, int> skip = {0, 0});

}  // namespace vornak::test
