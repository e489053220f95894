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

enum class CursorShape { Hidden, Underline, HalfBlock };

struct Frame {
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kWindowRows = 24;  // the text window, the rows that scroll

  std::array<Cell, kRows * kColumns> cells{};
  // Cells the program has written since it started. The others still show whatever the
  // terminal showed before the program, which the program leaves alone.
  std::bitset<kRows * kColumns> touched;
  int cursor_row = 1;     // 1..25
  int cursor_column = 1;  // 1..81 (81: the row is full)
  CursorShape cursor_shape = CursorShape::Hidden;
  // How often rows 1-24 have scrolled up by one row since the start. Cells move up with their
  // `touched` bit, so a renderer that sees the count grow scrolls the terminal as well.
  long scrolls = 0;

  Cell& at(int row, int column) { return cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& at(int row, int column) const { return cells[(row - 1) * kColumns + (column - 1)]; }
};

}  // namespace vornak
