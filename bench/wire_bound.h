// The fewest bytes that take a terminal from one screen to another, estimated from the two
// screens alone (not from the renderer): the cells that change, the shortest cursor moves
// between them, the colour changes they need, an erase where blanks are many, a scroll where
// the rows moved up. The estimate is kept on the low side: it counts no byte that a renderer
// can avoid in the vocabulary the program may use (ECMA-48 moves, erases and SGR colours, with
// bold and blink switched off only by a reset, as every BBS terminal understands).
#pragma once

#include <cstddef>
#include <vector>

namespace vornak::bench {

// What one cell shows: its glyph and the colours that can be seen (a blank shows only its
// background). Colours are palette numbers 0-7 as the terminal numbers them, -1 the default.
struct Look {
  char32_t glyph = U' ';
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
};

struct Snapshot {
  int rows = 25;
  int columns = 80;
  std::vector<Look> cells;  // rows * columns, row by row
  int cursor_row = 1;       // 1-based
  int cursor_column = 1;
  bool cursor_visible = true;
  int cursor_shape = 0;
  Look pen;  // the SGR attributes in force

  const Look& at(int row, int column) const { return cells[(row - 1) * columns + (column - 1)]; }
};

struct WireCost {
  bool utf8 = false;  // glyphs above 127 cost their UTF-8 length, else one byte
  // With no screen before: the rows the program owns (from 1 down), whose old contents are
  // not known and must be brought to what `after` shows.
  int owned_rows = 24;
  int window_rows = 24;  // the rows that scroll
  // On a terminal with rows below the window, a scroll needs a scrolling region: set by the
  // first scroll of the run, it stays (and is reset once at the end).
  bool region_set = false;
};

// The least bytes from `before` (nullptr: a terminal whose contents, cursor and colours are
// not known, to be brought to `after` with automatic wrap off and the cursor as `after` has
// it: the modes a run sets at its start) to `after`. `scrolled`, if given, tells whether those
// bytes scroll the window.
std::size_t least_bytes(const Snapshot* before, const Snapshot& after, const WireCost& cost,
                        bool* scrolled = nullptr);
// What giving back a scrolling region at the end costs: its reset, which homes the cursor, and
// the cursor's position again.
std::size_t scrolling_reset_bytes(const Snapshot& after);

}  // namespace vornak::bench
