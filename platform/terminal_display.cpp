#include "platform/terminal_display.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace vornak {
namespace {

constexpr int kCells = Frame::kRows * Frame::kColumns;
constexpr int kWindowRows = Frame::kWindowRows;

// PC colour 1 is blue, ANSI colour 1 is red: the PC's order of the colour bits is the reverse.
int ansi_colour(int pc_colour) {
  constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc_colour & 7];
}
int foreground_of(std::uint8_t attr) {
  return attr & 7;
}
bool bright_of(std::uint8_t attr) {
  return (attr & 8) != 0;
}
int background_of(std::uint8_t attr) {
  return (attr >> 4) & 7;
}
bool blink_of(std::uint8_t attr) {
  return (attr & 128) != 0;
}

bool is_blank(std::uint8_t ch) {
  return ch == ' ' || ch == 0;
}

// What a user sees: a blank shows nothing but its background, whatever else its attribute says.
bool looks_same(const Cell& a, const Cell& b) {
  if (is_blank(a.ch) && is_blank(b.ch)) return background_of(a.attr) == background_of(b.attr);
  return a == b;
}

void append_number(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

// CSI n <final>, with n left out where 1 is its default.
std::string csi_count(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) append_number(s, n);
  s += final_byte;
  return s;
}

struct Pos {
  int row;
  int col;
  friend bool operator==(const Pos&, const Pos&) = default;
};

// Where the cursor is, the SGR attribute in force, and the bytes so far.
struct Head {
  std::string out;
  std::optional<Pos> cursor;  // nullopt: not known (not yet placed, or just past the edge)
  std::optional<std::uint8_t> pen;
  int bottom_margin = 0;  // the last row of the scrolling region in force; 0: none
};

// The terminal as far as the renderer knows it while it composes the bytes.
struct Terminal {
  Head head;
  std::array<Cell, kCells> cells{};
  std::bitset<kCells> known;  // the cell's content is known to be cells[i]
};

int index_of(int row, int col) {
  return (row - 1) * Frame::kColumns + (col - 1);
}

// CUP, each parameter left out where it is 1 (an omitted parameter takes its default).
std::string cursor_position(Pos to) {
  std::string s = "\x1b[";
  if (to.row != 1) append_number(s, to.row);
  if (to.col != 1) {
    s += ';';
    append_number(s, to.col);
  }
  s += 'H';
  return s;
}

std::string vertical_move(int from, int to) {
  if (to < from) return csi_count(from - to, 'A');
  if (to > from) return csi_count(to - from, 'B');
  return {};
}

std::string horizontal_move(int from, int to) {
  if (to > from) return csi_count(to - from, 'C');
  if (to < from) {
    std::string back = csi_count(from - to, 'D');
    if (from - to <= static_cast<int>(back.size())) return std::string(from - to, '\b');
    return back;
  }
  return {};
}

// The shortest of the moves every terminal knows. A line feed is used only to reach column 1
// right after a carriage return, so that it means the same whether or not the terminal's
// driver turns LF into CR LF. Below a scrolling region's bottom margin only a position gets
// there from inside: a line feed would scroll, a move down stops at the margin.
std::string move_bytes(const std::optional<Pos>& from, Pos to, int bottom_margin) {
  std::string best = cursor_position(to);
  if (!from) return best;
  if (*from == to) return {};
  if (bottom_margin > 0 && from->row <= bottom_margin && to.row > bottom_margin) return best;
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  consider(vertical_move(from->row, to.row) + horizontal_move(from->col, to.col));
  consider("\r" + vertical_move(from->row, to.row) + horizontal_move(1, to.col));
  if (to.col == 1 && to.row > from->row) consider("\r" + std::string(to.row - from->row, '\n'));
  return best;
}

void move(Head& h, Pos to) {
  h.out += move_bytes(h.cursor, to, h.bottom_margin);
  h.cursor = to;
}

// SGR from the pen in force to `attr`: only what changed, or a reset and the whole attribute
// (bold and blink can be switched off portably only by a reset).
std::string pen_bytes(const std::optional<std::uint8_t>& pen_in_force, std::uint8_t attr) {
  if (pen_in_force == attr) return {};
  // The reset's 0 is left out: an omitted parameter is 0.
  std::string reset = "\x1b[";
  if (bright_of(attr)) reset += ";1";
  if (blink_of(attr)) reset += ";5";
  reset += ";3";
  append_number(reset, ansi_colour(foreground_of(attr)));
  reset += ";4";
  append_number(reset, ansi_colour(background_of(attr)));
  reset += 'm';
  if (!pen_in_force) return reset;
  const std::uint8_t pen = *pen_in_force;
  if ((bright_of(pen) && !bright_of(attr)) || (blink_of(pen) && !blink_of(attr))) return reset;
  std::string params;
  auto add = [&params](int value) {
    if (!params.empty()) params += ';';
    append_number(params, value);
  };
  if (bright_of(attr) && !bright_of(pen)) add(1);
  if (blink_of(attr) && !blink_of(pen)) add(5);
  if (foreground_of(attr) != foreground_of(pen)) add(30 + ansi_colour(foreground_of(attr)));
  if (background_of(attr) != background_of(pen)) add(40 + ansi_colour(background_of(attr)));
  std::string delta = "\x1b[" + params + "m";
  return delta.size() < reset.size() ? delta : reset;
}

void set_pen(Head& h, std::uint8_t attr) {
  h.out += pen_bytes(h.pen, attr);
  h.pen = attr;
}

// For blanks and erasing, where only the background shows. When the background must change
// anyway and the whole of `attr` costs at most a foreground's few bytes more, the whole is
// taken: what follows a blank is mostly text in the blank's own colour (a prompt's blank, then
// the typing), which then needs no SGR of its own.
void set_background(Head& h, std::uint8_t attr) {
  const int bg = background_of(attr);
  if (!h.pen) return set_pen(h, attr);
  if (background_of(*h.pen) == bg) return;
  std::string background_only = "\x1b[4";
  append_number(background_only, ansi_colour(bg));
  background_only += 'm';
  constexpr std::size_t kForegroundParameter = 3;  // ";3n"
  std::string whole = pen_bytes(h.pen, attr);
  if (whole.size() <= background_only.size() + kForegroundParameter) {
    h.out += whole;
    h.pen = attr;
    return;
  }
  h.out += background_only;
  h.pen = static_cast<std::uint8_t>((*h.pen & 0x8F) | (bg << 4));
}

class Renderer {
 public:
  Renderer(const Frame& wanted, const TerminalOptions& options)
      : wanted_(wanted),
        utf8_(options.utf8),
        rows_(std::clamp(options.rows, 1, Frame::kRows)),
        cols_(std::clamp(options.columns, 1, Frame::kColumns)),
        window_bottom_(std::min(kWindowRows, rows_)),
        rows_below_window_(options.rows > window_bottom_),
        can_erase_line_(options.columns <= Frame::kColumns),
        can_erase_below_(can_erase_line_ && options.rows <= Frame::kRows) {}

  std::string render(const std::optional<Frame>& shown, TerminalModes& modes) const;

 private:
  bool touched(int row, int col) const { return wanted_.touched[index_of(row, col)]; }
  const Cell& want(int row, int col) const { return wanted_.cells[index_of(row, col)]; }
  bool needs(const Terminal& t, int row, int col) const {
    const int i = index_of(row, col);
    return wanted_.touched[i] && (!t.known[i] || !looks_same(t.cells[i], wanted_.cells[i]));
  }

  void scroll(Terminal& t, int count) const;
  void add_erase_candidates(const Terminal& base, std::vector<Terminal>& out) const;
  void erase(Terminal& t, Pos at, bool above, std::uint8_t attr) const;
  void draw_rows(Terminal& t) const;
  void draw_row(Head& h, const Terminal& t, int row) const;
  void draw_cells(Head& h, int row, const int* cols, int count) const;
  void reach(Head& h, int row, int col) const;
  void put(Head& h, int row, int col) const;
  void place_cursor(Head& h) const;
  Pos wanted_cursor() const {
    return {std::clamp(wanted_.cursor_row, 1, rows_), std::clamp(wanted_.cursor_column, 1, cols_)};
  }

  const Frame& wanted_;
  bool utf8_;
  int rows_;                // rows drawn
  int cols_;                // columns drawn
  int window_bottom_;       // the last drawn row of the text window
  bool rows_below_window_;  // the terminal goes on below it (so scrolling needs a region)
  bool can_erase_line_;
  bool can_erase_below_;
};

std::string Renderer::render(const std::optional<Frame>& shown, TerminalModes& modes) const {
  std::string prefix;
  if (wanted_.cursor_shape == CursorShape::Hidden &&
      (!shown || shown->cursor_shape != CursorShape::Hidden))
    prefix = "\x1b[?25l";
  // Given back before the cells (see CursorShape::Own).
  if (wanted_.cursor_shape == CursorShape::Own &&
      (!shown || shown->cursor_shape != CursorShape::Own))
    prefix = cursor_handback_sequence();

  Terminal start;
  start.head.pen = modes.pen;
  start.head.bottom_margin = modes.bottom_margin;
  if (shown) {
    start.head.cursor =
        Pos{std::clamp(shown->cursor_row, 1, rows_), std::clamp(shown->cursor_column, 1, cols_)};
    start.cells = shown->cells;
    start.known = shown->touched;
  }

  // Scrolling the terminal along with the model is what keeps cells the program never wrote
  // in their moved places; when every cell of the window is the program's, redrawing without
  // scrolling is allowed too, and the shorter wins.
  std::vector<Terminal> bases;
  const long scrolled = shown ? wanted_.scrolls - shown->scrolls : 0;
  if (scrolled > 0) {
    bool window_all_touched = true;
    for (int r = 1; r <= window_bottom_ && window_all_touched; ++r)
      for (int c = 1; c <= cols_; ++c)
        if (!touched(r, c)) {
          window_all_touched = false;
          break;
        }
    if (scrolled < window_bottom_) {
      bases.push_back(start);
      scroll(bases.back(), static_cast<int>(scrolled));
      if (window_all_touched) bases.push_back(start);
    } else {
      bases.push_back(start);
      for (int r = 1; r <= window_bottom_; ++r)
        for (int c = 1; c <= cols_; ++c) bases.back().known[index_of(r, c)] = false;
    }
  } else {
    bases.push_back(start);
  }

  std::vector<Terminal> candidates;
  for (const Terminal& base : bases) {
    candidates.push_back(base);
    add_erase_candidates(base, candidates);
  }
  Head best;
  bool have_best = false;
  for (Terminal& t : candidates) {
    draw_rows(t);
    place_cursor(t.head);
    if (!have_best || t.head.out.size() < best.out.size()) {
      best = std::move(t.head);
      have_best = true;
    }
  }

  std::string out = prefix + best.out;
  if (wanted_.cursor_shape == CursorShape::Underline ||
      wanted_.cursor_shape == CursorShape::HalfBlock) {
    if (!shown || shown->cursor_shape != wanted_.cursor_shape)
      out += wanted_.cursor_shape == CursorShape::Underline ? "\x1b[4 q" : "\x1b[2 q";
    if (!shown || shown->cursor_shape == CursorShape::Hidden) out += "\x1b[?25h";
  }
  modes.pen = best.pen;
  modes.bottom_margin = best.bottom_margin;
  return out;
}

// Scrolls the terminal's text window up by `count` rows, as the model did. The rows that come
// in are blank in the pen's background.
void Renderer::scroll(Terminal& t, int count) const {
  Head& h = t.head;
  set_background(h, want(window_bottom_, cols_).attr);
  // The region stays for the rest of the run: set once, it makes every later scroll as cheap
  // as its line feeds. It is given back before another program writes and at the end.
  if (rows_below_window_ && h.bottom_margin != window_bottom_) {
    h.out += "\x1b[1;";
    append_number(h.out, window_bottom_);
    h.out += 'r';
    h.bottom_margin = window_bottom_;
    h.cursor.reset();  // the region's setting homes the cursor on most terminals, not all
  }
  move(h, {window_bottom_, 1});
  h.out.append(static_cast<std::size_t>(count), '\n');
  const Cell blank{' ', *h.pen};
  for (int r = 1; r <= window_bottom_; ++r) {
    for (int c = 1; c <= cols_; ++c) {
      const int i = index_of(r, c);
      if (r + count <= window_bottom_) {
        const int from = index_of(r + count, c);
        t.cells[i] = t.cells[from];
        t.known[i] = t.known[from];
      } else {
        t.cells[i] = blank;
        t.known[i] = true;
      }
    }
  }
}

// Erasing to the start of the screen (ED 1) or to its end (ED 0) pays off when many blanks of
// one background must be drawn. Only cells the program owns may be erased.
void Renderer::add_erase_candidates(const Terminal& base, std::vector<Terminal>& out) const {
  if (!can_erase_line_) return;
  constexpr int kWorthwhile = 16;  // fewer needed blanks than this cannot repay the erase
  const int last = rows_ * cols_;
  auto pos_of = [this](int n) { return Pos{n / cols_ + 1, n % cols_ + 1}; };

  struct Region {
    std::array<int, 8> blanks_by_background{};
    std::array<std::uint8_t, 8> attr_by_background{};
    int first_needed = -1;
    int last_needed = -1;
  };
  auto tally = [&](Region& region, int n) {
    const Pos p = pos_of(n);
    if (!needs(base, p.row, p.col)) return;
    if (region.first_needed < 0) region.first_needed = n;
    region.last_needed = n;
    const Cell& cell = want(p.row, p.col);
    if (is_blank(cell.ch)) {
      const int bg = background_of(cell.attr);
      if (region.blanks_by_background[bg]++ == 0) region.attr_by_background[bg] = cell.attr;
    }
  };
  auto commonest = [](const Region& region) {
    return static_cast<int>(
        std::max_element(region.blanks_by_background.begin(), region.blanks_by_background.end()) -
        region.blanks_by_background.begin());
  };
  auto add = [&](Pos at, bool above, std::uint8_t attr) {
    out.push_back(base);
    erase(out.back(), at, above, attr);
  };

  // To the start of the screen: the cells from the top that the program owns.
  int prefix_end = -1;
  Region before;
  for (int n = 0; n < last; ++n) {
    const Pos p = pos_of(n);
    if (!touched(p.row, p.col)) break;
    prefix_end = n;
    tally(before, n);
  }
  if (prefix_end >= 0) {
    const int bg = commonest(before);
    if (before.blanks_by_background[bg] >= kWorthwhile) {
      add(pos_of(prefix_end), true, before.attr_by_background[bg]);
      if (before.last_needed < prefix_end)
        add(pos_of(before.last_needed), true, before.attr_by_background[bg]);
    }
  }

  // To the end of the screen: the cells at the bottom that the program owns.
  if (!can_erase_below_) return;
  int suffix_start = last;
  Region after;
  for (int n = last - 1; n >= 0; --n) {
    const Pos p = pos_of(n);
    if (!touched(p.row, p.col)) break;
    suffix_start = n;
  }
  for (int n = suffix_start; n < last; ++n) tally(after, n);
  if (suffix_start < last) {
    const int bg = commonest(after);
    if (after.blanks_by_background[bg] >= kWorthwhile) {
      add(pos_of(suffix_start), false, after.attr_by_background[bg]);
      if (after.first_needed > suffix_start)
        add(pos_of(after.first_needed), false, after.attr_by_background[bg]);
    }
  }
}

void Renderer::erase(Terminal& t, Pos at, bool above, std::uint8_t attr) const {
  move(t.head, at);
  set_background(t.head, attr);
  t.head.out += above ? "\x1b[1J" : "\x1b[J";
  const Cell blank{' ', *t.head.pen};
  const int at_n = (at.row - 1) * cols_ + (at.col - 1);
  for (int n = 0; n < rows_ * cols_; ++n) {
    if (above ? n > at_n : n < at_n) continue;
    const int i = index_of(n / cols_ + 1, n % cols_ + 1);
    t.cells[i] = blank;
    t.known[i] = true;
  }
}

void Renderer::draw_rows(Terminal& t) const {
  for (int r = 1; r <= rows_; ++r) draw_row(t.head, t, r);
}

// One row: the changed cells left to right, or those before a run of blanks that reaches the
// end of the row and then an erase to the end of the line, whichever is shorter.
void Renderer::draw_row(Head& h, const Terminal& t, int row) const {
  std::array<int, Frame::kColumns> needed;
  int count = 0;
  for (int c = 1; c <= cols_; ++c)
    if (needs(t, row, c)) needed[count++] = c;
  if (count == 0) return;

  int tail = cols_ + 1;  // the first column of the blank run that ends the row
  if (can_erase_line_ && touched(row, cols_) && is_blank(want(row, cols_).ch)) {
    const int bg = background_of(want(row, cols_).attr);
    tail = cols_;
    while (tail > 1 && touched(row, tail - 1) && is_blank(want(row, tail - 1).ch) &&
           background_of(want(row, tail - 1).attr) == bg)
      --tail;
  }
  const int* first_in_tail = std::lower_bound(needed.data(), needed.data() + count, tail);
  const int before_tail = static_cast<int>(first_in_tail - needed.data());
  if (before_tail == count) {
    draw_cells(h, row, needed.data(), count);
    return;
  }

  Head erasing = h;
  draw_cells(erasing, row, needed.data(), before_tail);
  const int first = *first_in_tail;
  if (!(erasing.cursor && erasing.cursor->row == row && erasing.cursor->col >= tail &&
        erasing.cursor->col <= first))
    move(erasing, {row, first});
  set_background(erasing, want(row, first).attr);
  erasing.out += "\x1b[K";

  draw_cells(h, row, needed.data(), count);
  if (erasing.out.size() < h.out.size()) h = std::move(erasing);
}

void Renderer::draw_cells(Head& h, int row, const int* cols, int count) const {
  for (int n = 0; n < count; ++n) {
    reach(h, row, cols[n]);
    put(h, row, cols[n]);
  }
}

// Gets the cursor to a cell: by a move, or by drawing again the unchanged cells in between
// when that is shorter.
void Renderer::reach(Head& h, int row, int col) const {
  if (h.cursor == Pos{row, col}) return;
  std::string jump = move_bytes(h.cursor, {row, col}, h.bottom_margin);
  if (h.cursor && h.cursor->row == row && h.cursor->col < col) {
    Head over{std::string(), h.cursor, h.pen, h.bottom_margin};
    bool possible = true;
    for (int c = h.cursor->col; c < col && possible; ++c) {
      possible = touched(row, c);
      if (possible) put(over, row, c);
      if (over.out.size() > jump.size()) possible = false;
    }
    if (possible) {
      h.out += over.out;
      h.cursor = over.cursor;
      h.pen = over.pen;
      return;
    }
  }
  h.out += jump;
  h.cursor = Pos{row, col};
}

void Renderer::put(Head& h, int row, int col) const {
  const Cell& cell = want(row, col);
  if (is_blank(cell.ch)) {
    set_background(h, cell.attr);
    h.out += ' ';
  } else {
    set_pen(h, cell.attr);
    if (utf8_)
      append_cp437_utf8(h.out, cell.ch);
    else
      h.out += static_cast<char>(cp437_raw_byte(cell.ch));
  }
  // At the last column some terminals wrap at once despite wrap being off: the cursor is then
  // placed afresh.
  if (col >= cols_)
    h.cursor.reset();
  else
    h.cursor = Pos{row, col + 1};
}

// Over the cells in between, when drawing them again is shorter than a move (a blank typed at
// the end of a line, End over a few letters).
void Renderer::place_cursor(Head& h) const {
  const Pos target = wanted_cursor();
  if (h.cursor != target) reach(h, target.row, target.col);
}

}  // namespace

std::string render_frame(const std::optional<Frame>& shown, const Frame& wanted,
                         const TerminalOptions& options, TerminalModes& modes) {
  // The renderer reads the rows in their order on the screen.
  if (wanted.window_top != 0) return render_frame(shown, wanted.in_order(), options, modes);
  if (shown && shown->window_top != 0)
    return render_frame(shown->in_order(), wanted, options, modes);
  return Renderer(wanted, options).render(shown, modes);
}

std::string scrolling_handback(TerminalModes& modes, const Frame& shown) {
  if (modes.bottom_margin == 0) return {};
  modes.bottom_margin = 0;
  // Resetting the region homes the cursor: it goes back where it was.
  return "\x1b[r" + cursor_position({std::clamp(shown.cursor_row, 1, Frame::kRows),
                                     std::clamp(shown.cursor_column, 1, Frame::kColumns)});
}

std::string terminal_start_sequence() {
  return "\x1b[?7l";
}

std::string cursor_handback_sequence() {
  return "\x1b[0 q\x1b[?25h";
}

std::string terminal_end_sequence() {
  return "\x1b[?7h\x1b[0m";
}

void TerminalDisplay::show(const Frame& wanted) {
  if (wanted.window_top != 0) {
    show(wanted.in_order());
    return;
  }
  std::string bytes = render_frame(shown_, wanted, options_, modes_);
  bytes.append(static_cast<std::size_t>(beeps_), '\a');
  beeps_ = 0;
  shown_ = wanted;
  if (!bytes.empty()) out_.write(bytes);
}

}  // namespace vornak

namespace vornak {

void TerminalDisplay::hand_over() {
  if (!shown_) return;
  const std::string bytes = scrolling_handback(modes_, *shown_);
  if (!bytes.empty()) out_.write(bytes);
}

void TerminalDisplay::hand_back() {
  std::string bytes = shown_ ? scrolling_handback(modes_, *shown_) : std::string();
  if (!shown_ || shown_->cursor_shape != CursorShape::Own) bytes += cursor_handback_sequence();
  bytes += terminal_end_sequence();
  out_.write(bytes);
}

}  // namespace vornak

namespace vornak {

void TerminalDisplay::resize(int rows, int columns) {
  if (rows == options_.rows && columns == options_.columns) return;
  hand_over();
  options_.rows = rows;
  options_.columns = columns;
  if (!shown_) return;
  // What a terminal shows after its window changed is its own (a client may rewrap its lines,
  // or fill new rows with the colour last in force): it is cleared and drawn anew.
  const Frame shown = *shown_;
  invalidate();
  out_.write("\x1b[0m\x1b[2J");
  show(shown);
}

}  // namespace vornak
