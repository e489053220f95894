/*
 * Turns the program's text into cells of a screen model and, when the output is redirected, into
 * bytes for that stream. write_chars() splits text into printable runs and single control
 * characters and gives each to a screen half and a stream half, which keep separate columns.
 * Screen changes set dirty_ and stream bytes gather in pending_; present() then draws the frame or
 * flushes the bytes. Rows 1-24 lie in a ring that a scroll turns instead of moving cells, so a
 * cell's index has to be looked up after a line break, not before it.
 */
#include "services/console.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "services/errors.h"

namespace vornak {
namespace {

constexpr int kWindowRows = Frame::kWindowRows;
constexpr int kLastColumn = Frame::kColumns;      // 80
constexpr int kPastLastColumn = kLastColumn + 1;  // 81: the row is full
// A threshold, not a limit: it is tested after bytes are added, so one write to the stream may be
// larger.
constexpr std::size_t kStreamFlushSize = 4096;

// The characters into cells of one attribute, sixteen or four at a time: each byte is spread
// to its cell's place beside the attribute.
void put_cells(Cell* into, std::string_view chars, std::uint8_t attr) {
  // The block stores below write raw byte pairs over the cells, so the character must be the first
  // byte and the attribute the second, with no padding.
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i attrs16 = _mm_set1_epi8(static_cast<char>(attr));
  for (; k + 16 <= chars.size(); k += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars.data() + k));
    // Interleaving with the attribute makes sixteen characters into 32 bytes: the low half fills
    // cells k to k+7, the high half the next eight.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + k), _mm_unpacklo_epi8(sixteen, attrs16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + k + 8), _mm_unpackhi_epi8(sixteen, attrs16));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // The product repeats the attribute in every second byte: 0x07 gives 0x0700070007000700.
    const std::uint64_t attrs = 0x0100010001000100ULL * attr;
    for (; k + 4 <= chars.size(); k += 4) {
      std::uint32_t four;
      std::memcpy(&four, chars.data() + k, 4);
      std::uint64_t cells = four;
      // The two steps open a zero byte above each character. "ABCD" is loaded as 0x44434241,
      // becomes 0x0000444300004241, then 0x0044004300420041; with attribute 7 the cells are
      // 0x0744074307420741.
      cells = (cells | (cells << 16)) & 0x0000FFFF0000FFFFULL;
      cells = (cells | (cells << 8)) & 0x00FF00FF00FF00FFULL;
      cells |= attrs;
      std::memcpy(static_cast<void*>(into + k), &cells, 8);
    }
  }
  // Takes what the blocks left over, or the whole text where neither block form is compiled in.
  for (; k < chars.size(); ++k) into[k] = Cell{static_cast<std::uint8_t>(chars[k]), attr};
}

}  // namespace

std::uint8_t Console::attribute() const {
  // Foregrounds 16-31 are colours 0-15 with the top bit set: foreground 20 on background 1 gives
  // 16 + 4 + 128 = 148. Only three bits of the background fit, so 9 gives the same attribute as 1.
  int attr = (background_ & 7) * 16 + (foreground_ & 15);
  if (foreground_ >= 16) attr += 128;
  return static_cast<std::uint8_t>(attr);
}

void Console::CLEARSCREEN() {
  clear_window();
  frame_.cursor_row = 1;
  frame_.cursor_column = 1;
}

void Console::SETCOLOR(Int16 foreground) {
  SETCOLOR(foreground, Int16(background_));
}

void Console::SETCOLOR(Int16 foreground, Int16 background) {
  // Both values are checked before either is stored, so a refused call leaves the old pair whole.
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    raise(ErrorCode::IllegalFunctionCall);
  foreground_ = foreground;
  background_ = background;
}

// The column kept by PLACECURSOR with a row alone may be 81, that of a full row.
void Console::PLACECURSOR(Int16 row) {
  // Goes straight to the row check, because the overload with a column would refuse a kept 81.
  place_cursor(row, frame_.cursor_column);
}

void Console::PLACECURSOR(Int16 row, Int16 column) {
  if (column < 1 || column > kLastColumn) raise(ErrorCode::IllegalFunctionCall);
  place_cursor(row, column);
}

void Console::place_cursor(int row, int column) {
  // A reserved row 25 is refused here; the cursor may still be standing there from before.
  const int last_row = row25_reserved_ ? kWindowRows : Frame::kRows;
  if (row < 1 || row > last_row) raise(ErrorCode::IllegalFunctionCall);
  frame_.cursor_row = row;
  frame_.cursor_column = column;
  dirty_ = true;
}

void Console::PUTTEXT(std::string_view text, bool line_end) {
  fit_check(text.size());
  write_chars(text, kBoth);
  if (line_end) line_break();
}

void Console::PUTNUMBER(Int16 value) {
  // Negated as a long, so that -32768 has a positive counterpart. 42 is written as " 42 " and -5
  // as "-5 ", and the trailing space counts in the fit check.
  const long v = value;
  std::string text(1, v < 0 ? '-' : ' ');
  text += std::to_string(v < 0 ? -v : v);
  text += ' ';
  fit_check(text.size());
  write_chars(text, kBoth);
  line_break();
}

void Console::write(std::string_view text) {
  write_chars(text, kBoth);
}

void Console::line_break() {
  screen_line_break();
  if (redirected()) stream_char('\n');
}

void Console::beep() {
  if (redirected()) {
    stream_char(7);
  } else {
    output_.display().beep();
    dirty_ = true;
  }
}

void Console::write_screen(std::string_view text) {
  write_chars(text, kScreen);
}

void Console::write_stream(std::string_view text) {
  write_chars(text, kStream);
}

void Console::set_cursor(int row, int column) {
  frame_.cursor_row = std::clamp(row, 1, Frame::kRows);
  frame_.cursor_column = std::clamp(column, 1, kPastLastColumn);
  dirty_ = true;
}

void Console::pass_through(std::string_view bytes) {
  // Pending bytes go first, or the other program's output would overtake text written before it.
  flush_stream();
  if (!silent_ && redirected()) output_.stream().write(bytes);
}

void Console::present() {
  if (silent_) return;
  if (!redirected()) {
    if (!dirty_) return;
    // noticed_ keeps its bits after clear_notice(), so from the first notice on every frame is
    // drawn through with_notice(), which then repaints the row from the model.
    if (noticed_.any())
      output_.display().show(with_notice());
    else
      output_.display().show(frame_);
    dirty_ = false;
  } else {
    flush_stream();
  }
}

void Console::show_notice(std::string_view text) {
  text = text.substr(0, Frame::kColumns);
  if (redirected()) {
    // Written past the model: the stream's column for the fit check stays where the program is.
    const int column = stream_column_;
    // A notice in the middle of a line first ends that line; at a line start no empty line is
    // added.
    if (!stream_at_line_start_) stream_char('\n');
    for (char c : text) stream_char(static_cast<unsigned char>(c));
    stream_char('\n');
    // Only the column is put back. stream_at_line_start_ stays true, as the stream really is at a
    // line start now.
    stream_column_ = column;
    return;
  }
  notice_ = text;
  const int row = output_.display().rows();
  // These bits count cells by screen row, not by place in the ring.
  for (int c = 1; c <= Frame::kColumns; ++c) noticed_.set((row - 1) * Frame::kColumns + c - 1);
  dirty_ = true;
}

void Console::clear_notice() {
  if (notice_.empty()) return;
  notice_.clear();
  dirty_ = true;
}

// The model with the notice over the terminal's last row, in black on grey as the function-key
// labels are.
Frame Console::with_notice() const {
  // The notice goes into a copy, so the model keeps its own last row. The noticed_ bits are merged
  // after in_order(), since they are numbered by screen row.
  Frame shown = frame_.in_order();
  shown.touched |= noticed_;
  if (notice_.empty()) return shown;
  const int row = output_.display().rows();
  for (int c = 1; c <= Frame::kColumns; ++c) {
    const std::size_t i = static_cast<std::size_t>(c - 1);
    shown.at(row, c) = Cell{static_cast<std::uint8_t>(i < notice_.size() ? notice_[i] : ' '), 0x70};
  }
  return shown;
}

void Console::hand_over_display() {
  present();
  if (silent_ || redirected()) return;
  output_.display().hand_over();
}

void Console::invalidate_display() {
  if (redirected()) return;
  output_.display().invalidate();
  dirty_ = true;
}

// The fit check counts the columns of what the user sees: the screen's, or with a redirected
// output the stream's, which does not wrap.
void Console::fit_check(std::size_t length) {
  const int column = redirected() ? stream_column_ : frame_.cursor_column;
  // At column 70 the room is 11, so 12 characters start a new line. At column 1 no break would
  // help, and longer text just wraps on the screen. The stream's column can pass 81; the max keeps
  // the room from turning into a huge unsigned number.
  const auto room = static_cast<std::size_t>(std::max(0, kPastLastColumn - column));
  if (length > room && column != 1) line_break();
}

void Console::write_chars(std::string_view text, int targets) {
  const bool to_screen = (targets & kScreen) != 0;
  const bool to_stream = (targets & kStream) && redirected();
  // Printable characters, which most text is, go in runs; the others one by one.
  for (std::size_t i = 0; i < text.size();) {
    // A length of 0 means that a control character comes next; the code below consumes it, so each
    // pass moves i forward.
    if (const std::size_t length = leading_printable(text.substr(i)); length > 0) {
      const std::string_view run = text.substr(i, length);
      if (to_screen) show_run(run);
      if (to_stream) stream_run(run);
      i += length;
      continue;
    }
    const auto ch = static_cast<unsigned char>(text[i++]);
    if (to_screen) screen_char(ch);
    if (to_stream) stream_char(ch);
  }
}

// show_char for each, a row's worth at a time.
void Console::show_run(std::string_view run) {
  const std::uint8_t attr = attribute();
  while (!run.empty()) {
    // The wrap waits for the next character: filling column 80 leaves the cursor at 81 without
    // scrolling. A run of 100 from column 71 puts 10, 80 and 10 characters on three rows and ends
    // at column 11.
    if (frame_.cursor_column > kLastColumn) screen_line_break();
    const auto room = static_cast<std::size_t>(kLastColumn - frame_.cursor_column + 1);
    const std::size_t count = std::min(room, run.size());
    const int first = frame_.index(frame_.cursor_row, frame_.cursor_column);
    put_cells(&frame_.cells[first], run.substr(0, count), attr);
    // Row 25 lies outside the window, so window_touched_ says nothing about it and its cells are
    // still marked one by one.
    if (!window_touched_ || frame_.cursor_row > kWindowRows)
      for (std::size_t k = 0; k < count; ++k) frame_.touched.set(first + k);
    frame_.cursor_column += static_cast<int>(count);
    run.remove_prefix(count);
  }
  dirty_ = true;
}

// stream_char for each.
void Console::stream_run(std::string_view run) {
  pending_ += run;
  stream_column_ += static_cast<int>(run.size());
  if (!run.empty()) stream_at_line_start_ = false;
  if (pending_.size() >= kStreamFlushSize) flush_stream();
}

void Console::screen_char(unsigned char ch) {
  Frame& f = frame_;
  dirty_ = true;
  switch (ch) {
    case 7:
      // With a redirected output the stream carries the beep.
      if (!redirected()) output_.display().beep();
      return;
    case 9:
      // Writes at least one space and stops at columns 9, 17 and so on: from column 10 it writes
      // seven. From column 80 it stops at 81, a full row.
      do show_char(' ');
      while ((f.cursor_column - 1) % 8 != 0);
      return;
    case 10:
    case 13: screen_line_break(); return;
    case 11:
      f.cursor_row = 1;
      f.cursor_column = 1;
      return;
    case 12: CLEARSCREEN(); return;
    case 28:
      // Columns 80 and 81 both step to the start of the next row; from row 24 on the cursor stays,
      // as moving it does not scroll.
      if (f.cursor_column < kLastColumn) {
        ++f.cursor_column;
      } else if (f.cursor_row < kWindowRows) {
        ++f.cursor_row;
        f.cursor_column = 1;
      }
      return;
    case 29:
      if (f.cursor_column > 1) {
        f.cursor_column = std::min(f.cursor_column - 1, kLastColumn);
      } else if (f.cursor_row > 1) {
        --f.cursor_row;
        f.cursor_column = kLastColumn;
      }
      return;
    case 30:
      if (f.cursor_row > 1) --f.cursor_row;
      return;
    case 31:
      if (f.cursor_row < kWindowRows) ++f.cursor_row;
      return;
    default: show_char(ch);
  }
}

void Console::show_char(unsigned char ch) {
  // The break comes before the index is taken, because a scroll changes which cells the cursor's
  // row stands for.
  if (frame_.cursor_column > kLastColumn) screen_line_break();
  const int i = frame_.index(frame_.cursor_row, frame_.cursor_column);
  frame_.cells[i] = Cell{ch, attribute()};
  if (!window_touched_ || frame_.cursor_row > kWindowRows) frame_.touched.set(i);
  ++frame_.cursor_column;
  dirty_ = true;
}

void Console::screen_line_break() {
  frame_.cursor_column = 1;
  // Includes row 25: a break there also scrolls the window and leaves the cursor on row 24.
  if (frame_.cursor_row >= kWindowRows) {
    scroll_window();
    frame_.cursor_row = kWindowRows;
  } else {
    ++frame_.cursor_row;
  }
  dirty_ = true;
}

// Rows 2-24 move up with their `touched` bits, by one place in the ring: a cell the program
// never wrote still shows what the terminal had, one row higher now. Row 1's place becomes the
// new row 24, blank and written.
void Console::scroll_window() {
  using Bits = decltype(frame_.touched);
  static const Bits kRow25 = ~Bits() << (kWindowRows * Frame::kColumns);
  // Taken before the ring turns: with window_top 0 this is row 1's place, and once window_top is 1
  // the same cells are row 24.
  const int leaving = frame_.index(1, 1);
  frame_.window_top = (frame_.window_top + 1) % kWindowRows;
  // Row 25 is masked in, so that its unwritten cells don't keep the window from counting as fully
  // written.
  if (!window_touched_ && (frame_.touched | kRow25) == ~Bits()) window_touched_ = true;
  if (!window_touched_)
    for (int c = 0; c < Frame::kColumns; ++c) frame_.touched.set(leaving + c);
  std::fill_n(frame_.cells.begin() + leaving, Frame::kColumns, Cell{' ', attribute()});
  ++frame_.scrolls;
  dirty_ = true;
}

void Console::clear_window() {
  const Cell blank{' ', attribute()};
  // All 24 rows become equal, so their order in the ring doesn't matter and window_top can restart
  // at 0. Row 25 is left alone.
  std::fill(frame_.cells.begin(), frame_.cells.begin() + kWindowRows * Frame::kColumns, blank);
  frame_.window_top = 0;
  using Bits = decltype(frame_.touched);
  static const Bits kWindow = ~(~Bits() << (kWindowRows * Frame::kColumns));
  frame_.touched |= kWindow;
  window_touched_ = true;
  dirty_ = true;
}

// The redirected output is the text as bytes: line ends as CR LF, everything else as it is.
void Console::stream_char(unsigned char ch) {
  switch (ch) {
    case 10:
    case 13:
      pending_ += "\r\n";
      stream_column_ = 1;
      break;
    case 9:
      pending_ += '\t';
      // Moves to the next tab stop: column 8 goes to 9, and column 9 or 10 to 17.
      stream_column_ = ((stream_column_ - 1) / 8 + 1) * 8 + 1;
      break;
    case 7: pending_ += '\a'; break;
    // Control characters without a case here, the cursor moves among them, pass as bytes and count
    // one column each.
    default: pending_ += static_cast<char>(ch); ++stream_column_;
  }
  // A beep moves nothing.
  if (ch != 7) stream_at_line_start_ = ch == 10 || ch == 13;
  if (pending_.size() >= kStreamFlushSize) flush_stream();
}

void Console::flush_stream() {
  if (pending_.empty()) return;
  if (!silent_ && redirected()) output_.stream().write(pending_);
  // Cleared even when silenced, so that text written after the caller has gone doesn't pile up.
  pending_.clear();
}

}  // namespace vornak
