#include "bench/wire_bound.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace vornak::bench {
namespace {

struct Pos {
  int row;
  int col;
  friend bool operator==(const Pos&, const Pos&) = default;
};

int digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// ESC [ n <final>, n left out when it is 1.
int csi_length(int n) {
  return 3 + (n == 1 ? 0 : digits(n));
}

int position_length(Pos to) {
  // A parameter of 1 is left out.
  const int row = to.row == 1 ? 0 : digits(to.row);
  if (to.col == 1) return 3 + row;
  return 4 + row + digits(to.col);
}

// The shortest cursor move: absolute, relative, CR with a vertical move, CR LF..., BS.
int move_length(const std::optional<Pos>& from, Pos to) {
  int best = position_length(to);
  if (!from) return best;
  if (*from == to) return 0;
  const int rows = to.row - from->row;
  const int vertical = rows != 0 ? csi_length(std::abs(rows)) : 0;
  const int cols = to.col - from->col;
  int horizontal = 0;
  if (cols > 0) horizontal = csi_length(cols);
  if (cols < 0) horizontal = std::min(-cols, csi_length(-cols));
  best = std::min(best, vertical + horizontal);
  best = std::min(best, 1 + vertical + (to.col > 1 ? csi_length(to.col - 1) : 0));
  if (to.col == 1 && rows > 0) best = std::min(best, 1 + rows);
  return best;
}

bool is_blank(const Look& look) {
  return look.glyph == U' ' || look.glyph == 0;
}

bool looks_same(const Look& a, const Look& b) {
  if (is_blank(a) && is_blank(b)) return a.background == b.background;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background &&
         a.bold == b.bold && a.blink == b.blink;
}

int glyph_length(char32_t glyph, bool utf8) {
  if (!utf8 || glyph < 0x80) return 1;
  if (glyph < 0x800) return 2;
  return glyph < 0x10000 ? 3 : 4;
}

// ESC [ [;1] [;5] ;3f ;4b m: the whole attribute from nothing known (the reset's 0 left out).
int full_sgr_length(const Look& look) {
  return 2 + (look.bold ? 2 : 0) + (look.blink ? 2 : 0) + 3 + 3 + 1;
}

struct Pen {
  bool known = false;
  Look look;
};

// The bytes that make the pen draw `want` (only its background when `blank`).
int pen_cost(Pen& pen, const Look& want, bool blank) {
  if (blank) {
    if (pen.known && pen.look.background == want.background) return 0;
    if (pen.known) {
      pen.look.background = want.background;
      return 5;
    }
    pen = {true, want};
    return full_sgr_length(want);
  }
  const Look& p = pen.look;
  if (pen.known && p.foreground == want.foreground && p.background == want.background &&
      p.bold == want.bold && p.blink == want.blink)
    return 0;
  int cost = full_sgr_length(want);
  if (pen.known && !(p.bold && !want.bold) && !(p.blink && !want.blink)) {
    int params = 0, count = 0;
    auto add = [&](int length) {
      params += length;
      ++count;
    };
    if (want.bold && !p.bold) add(1);
    if (want.blink && !p.blink) add(1);
    if (want.foreground != p.foreground) add(2);
    if (want.background != p.background) add(2);
    cost = std::min(cost, 3 + params + (count - 1));
  }
  pen = {true, want};
  return cost;
}

// The terminal as the estimate goes along.
struct State {
  std::vector<Look> shown;
  std::vector<bool> known;
  std::optional<Pos> cursor;
  Pen pen;
  long bytes = 0;
};

class Estimate {
 public:
  Estimate(const Snapshot& after, const WireCost& cost) : after_(after), cost_(cost) {}

  long from_unknown() const;
  long from(const Snapshot& before) const;
  // Whether the least bytes found scroll the window.
  bool scrolled() const { return scrolled_; }

 private:
  int index(int row, int col) const { return (row - 1) * after_.columns + (col - 1); }
  bool needs(const State& s, int row, int col) const {
    const int i = index(row, col);
    return !s.known[i] || !looks_same(s.shown[i], after_.cells[i]);
  }
  void draw_rows(State& s, int first_row, int last_row) const;
  void draw_row(State& s, int row, bool erase_tail) const;
  void reach(State& s, Pos to) const;
  void finish(State& s, const Snapshot* before) const;
  void scroll(State& s, int rows) const;

  const Snapshot& after_;
  const WireCost& cost_;
  mutable bool scrolled_ = false;
};

void Estimate::reach(State& s, Pos to) const {
  int best = move_length(s.cursor, to);
  // Or drawing again the cells in between, when they already show right in the pen's colour.
  if (s.cursor && s.cursor->row == to.row && s.cursor->col < to.col) {
    int over = 0;
    for (int c = s.cursor->col; c < to.col && over < best; ++c) {
      const int i = index(to.row, c);
      const Look& look = after_.cells[i];
      Pen pen = s.pen;
      if (!s.known[i] || !looks_same(s.shown[i], look) || pen_cost(pen, look, is_blank(look)) > 0) {
        over = best;
        break;
      }
      over += glyph_length(look.glyph, cost_.utf8);
    }
    best = std::min(best, over);
  }
  s.bytes += best;
  s.cursor = to;
}

void Estimate::draw_row(State& s, int row, bool erase_tail) const {
  const int columns = after_.columns;
  // The blank run of one background that ends the row.
  int tail = columns + 1;
  if (erase_tail && is_blank(after_.at(row, columns))) {
    tail = columns;
    const int bg = after_.at(row, columns).background;
    while (tail > 1 && is_blank(after_.at(row, tail - 1)) &&
           after_.at(row, tail - 1).background == bg)
      --tail;
  }
  for (int c = 1; c <= columns; ++c) {
    if (!needs(s, row, c)) continue;
    const Look& look = after_.at(row, c);
    reach(s, {row, c});
    if (c >= tail) {
      s.bytes += pen_cost(s.pen, look, true) + 3;  // ESC [ K
      for (int k = c; k <= columns; ++k) {
        s.shown[index(row, k)] = Look{U' ', s.pen.look.foreground, look.background};
        s.known[index(row, k)] = true;
      }
      return;
    }
    s.bytes += pen_cost(s.pen, look, is_blank(look)) + glyph_length(look.glyph, cost_.utf8);
    s.shown[index(row, c)] = look;
    s.known[index(row, c)] = true;
    if (c < columns)
      s.cursor = Pos{row, c + 1};
    else
      s.cursor.reset();  // terminals differ about the cursor after the last column
  }
}

void Estimate::draw_rows(State& s, int first_row, int last_row) const {
  for (int r = first_row; r <= last_row; ++r) {
    State plain = s;
    draw_row(plain, r, false);
    draw_row(s, r, true);
    if (plain.bytes < s.bytes) s = std::move(plain);
  }
}

void Estimate::finish(State& s, const Snapshot* before) const {
  const Pos cursor{std::clamp(after_.cursor_row, 1, after_.rows),
                   std::clamp(after_.cursor_column, 1, after_.columns)};
  reach(s, cursor);
  const bool was_visible = before ? before->cursor_visible : true;
  if (after_.cursor_visible != was_visible) s.bytes += 6;  // ESC [ ? 25 h or l
  if (after_.cursor_visible && (!before || before->cursor_shape != after_.cursor_shape))
    s.bytes += 5;  // ESC [ n SP q
}

long Estimate::from_unknown() const {
  const int owned = std::min(cost_.owned_rows, after_.rows);
  State start;
  start.shown.assign(after_.cells.size(), Look{});
  start.known.assign(after_.cells.size(), true);
  for (int r = 1; r <= owned; ++r)
    for (int c = 1; c <= after_.columns; ++c) start.known[index(r, c)] = false;
  start.bytes = 5;  // automatic wrap off: ESC [ ? 7 l

  // Either every owned cell is drawn, or one erase blanks them in their commonest background
  // first (an SGR, the erase, and a cursor placement at the least).
  State drawn = start;
  draw_rows(drawn, 1, owned);

  std::array<int, 9> blanks_by_background{};
  for (int r = 1; r <= owned; ++r)
    for (int c = 1; c <= after_.columns; ++c)
      if (is_blank(after_.at(r, c))) ++blanks_by_background[after_.at(r, c).background + 1];
  const int commonest =
      static_cast<int>(std::max_element(blanks_by_background.begin(), blanks_by_background.end()) -
                       blanks_by_background.begin() - 1);
  State erased = start;
  Look blank{U' ', 7, commonest};
  erased.bytes += pen_cost(erased.pen, blank, true) + 4 + 3;
  for (int r = 1; r <= owned; ++r)
    for (int c = 1; c <= after_.columns; ++c) {
      erased.shown[index(r, c)] = blank;
      erased.known[index(r, c)] = true;
    }
  draw_rows(erased, 1, owned);

  State& best = erased.bytes < drawn.bytes ? erased : drawn;
  finish(best, nullptr);
  return best.bytes;
}

void Estimate::scroll(State& s, int rows) const {
  const int window = std::min(cost_.window_rows, after_.rows);
  const Look blank = after_.at(window, after_.columns);
  s.bytes += pen_cost(s.pen, blank, true);
  if (after_.rows > window && !cost_.region_set) {
    // The region, set once for the run (it homes the cursor), the move, the line feeds.
    s.bytes += 7 + position_length({window, 1}) + rows;
    s.cursor = Pos{window, 1};
  } else {
    reach(s, {window, 1});
    s.bytes += rows;
  }
  for (int r = 1; r <= window; ++r)
    for (int c = 1; c <= after_.columns; ++c) {
      const int i = index(r, c);
      if (r + rows <= window) {
        s.shown[i] = s.shown[index(r + rows, c)];
      } else {
        s.shown[i] = Look{U' ', s.pen.look.foreground, blank.background};
      }
    }
}

long Estimate::from(const Snapshot& before) const {
  State start;
  start.shown = before.cells;
  start.known.assign(before.cells.size(), true);
  start.cursor = Pos{before.cursor_row, before.cursor_column};
  start.pen = {true, before.pen};

  State still = start;
  draw_rows(still, 1, after_.rows);
  finish(still, &before);
  long best = still.bytes;

  // The rows may have moved up: try the shift that keeps the most rows with text.
  const int window = std::min(cost_.window_rows, after_.rows);
  int best_shift = 0, best_matches = 0;
  for (int k = 1; k < window; ++k) {
    int matches = 0;
    for (int r = 1; r + k <= window; ++r) {
      bool same = true, text = false;
      for (int c = 1; c <= after_.columns && same; ++c) {
        same = looks_same(before.at(r + k, c), after_.at(r, c));
        text = text || !is_blank(after_.at(r, c));
      }
      if (same && text) ++matches;
    }
    if (matches > best_matches) {
      best_matches = matches;
      best_shift = k;
    }
  }
  if (best_shift > 0) {
    State moved = start;
    scroll(moved, best_shift);
    draw_rows(moved, 1, after_.rows);
    finish(moved, &before);
    if (moved.bytes < best) {
      best = moved.bytes;
      scrolled_ = true;
    }
  }

  // Or the window erased at once (to the start of the screen from its last cell), and every
  // cell with text drawn again.
  State erased = start;
  const int owned = std::min(cost_.owned_rows, after_.rows);
  reach(erased, {owned, after_.columns});
  const Look blank = after_.at(owned, after_.columns);
  erased.bytes += pen_cost(erased.pen, blank, true) + 4;  // ESC [ 1 J
  for (int r = 1; r <= owned; ++r)
    for (int c = 1; c <= after_.columns; ++c)
      erased.shown[index(r, c)] = Look{U' ', erased.pen.look.foreground, blank.background};
  draw_rows(erased, 1, after_.rows);
  finish(erased, &before);
  if (erased.bytes < best) scrolled_ = false;
  return std::min(best, erased.bytes);
}

}  // namespace

std::size_t least_bytes(const Snapshot* before, const Snapshot& after, const WireCost& cost,
                        bool* scrolled) {
  Estimate estimate(after, cost);
  const long bytes = before ? estimate.from(*before) : estimate.from_unknown();
  if (scrolled) *scrolled = estimate.scrolled();
  return static_cast<std::size_t>(bytes);
}

std::size_t scrolling_reset_bytes(const Snapshot& after) {
  return 3 + static_cast<std::size_t>(position_length(
                 {std::clamp(after.cursor_row, 1, after.rows),
                  std::clamp(after.cursor_column, 1, after.columns)}));  // ESC [ r, a position
}

}  // namespace vornak::bench
