// What an 80x25 PC text screen shows: the console's model, and what a terminal was last brought
// to.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace vornak {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // (background & 7) * 16 + (foreground & 15), +128 for blinking
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Own: given back at the end of a run, shown in the terminal's own shape. A frame that gives
// it back does so before its cells: a host that cuts the end of a run short throws away its
// last bytes, and the caller keeps a cursor all the same.
enum class CursorShape { Hidden, Underline, HalfBlock, Own };

inline constexpr int kScreenCells = 25 * 80;
// Every cell blank, for a new frame to copy in one block.
extern const std::array<Cell, kScreenCells> kBlankScreen;

struct Frame {
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kWindowRows = 24;  // the text window, the rows that scroll

  std::array<Cell, kRows* kColumns> cells = kBlankScreen;
  // Cells the program has written since it started. The others still show whatever the
  // terminal showed before the program, which the program leaves alone.
  std::bitset<kRows * kColumns> touched;
  int cursor_row = 1;     // 1..25
  int cursor_column = 1;  // 1..81 (81: the row is full)
  CursorShape cursor_shape = CursorShape::Hidden;
  // How often rows 1-24 have scrolled up by one row since the start. Cells move up with their
  // `touched` bit, so a renderer that sees the count grow scrolls the terminal as well.
  long scrolls = 0;

  // Rows 1-24 are kept as a ring, row 1 at this row of `cells` and the others after it, so that
  // a scroll moves the index and leaves the cells where they are. Row 25 stays last.
  int window_top = 0;

  // Where the cell is in `cells` and `touched`.
  int index(int row, int column) const {
    int r = row - 1;
    if (r < kWindowRows) {
      r += window_top;
      if (r >= kWindowRows) r -= kWindowRows;
    }
    return r * kColumns + (column - 1);
  }
  bool written(int row, int column) const { return touched[index(row, column)]; }
  Cell& at(int row, int column) { return cells[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells[index(row, column)]; }

  // The same screen with its rows in order (window_top 0), as a renderer reads it.
  Frame in_order() const {
    Frame ordered = *this;
    if (window_top == 0) return ordered;
    ordered.window_top = 0;
    for (int r = 0; r < kWindowRows; ++r) {
      const int from = index(r + 1, 1);
      for (int c = 0; c < kColumns; ++c) {
        ordered.cells[r * kColumns + c] = cells[from + c];
        ordered.touched[r * kColumns + c] = touched[from + c];
      }
    }
    return ordered;
  }
};

}  // namespace vornak
