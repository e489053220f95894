/*
 * Runs a libvterm terminal in memory and compares what it shows with the program's screen model.
 * Bytes go in through feed, libvterm updates its cells and reports cursor changes to on_property,
 * and cell, glyph, cursor and the dump read the result back. libvterm counts rows and columns from
 * 0 while the callers here count from 1, so each reader converts. shows checks one cell of a Frame
 * against the terminal, and shows_frame applies it to the written cells and then checks the
 * cursor.
 */
#include "tests/support/emulator.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

#include "platform/cp437.h"

namespace vornak::test {

namespace {

// The PC's colour numbers as ANSI colour numbers.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// A palette colour's number; -1 for the terminal's default colours.
int colour_index(const VTermColor& colour) {
  // A default colour carries its own flag beside the indexed or RGB type, so the type alone does
  // not rule it out. An RGB colour also comes out as -1.
  return VTERM_COLOR_IS_INDEXED(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) &&
                 !VTERM_COLOR_IS_DEFAULT_BG(&colour)
             ? colour.indexed.idx
             : -1;
}

}  // namespace

// The callbacks are set before the reset, so that the cursor properties the reset reports already
// reach on_property. libvterm keeps the pointers to callbacks_ and to this object, which therefore
// must not move while the terminal lives.
Emulator::Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &Emulator::on_property;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);
}

// Frees the screen as well, since screen_ belongs to vt_.
Emulator::~Emulator() {
  vterm_free(vt_);
}

void Emulator::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

VTermScreenCell Emulator::cell(int row, int column) const {
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  return c;
}

char32_t Emulator::glyph(int row, int column) const {
  const char32_t ch = cell(row, column).chars[0];
  return ch == 0 ? U' ' : ch;
}

// Reading takes the bytes out of libvterm's buffer, so no reply is returned twice. Replies longer
// than the buffer come in several rounds, until a read gives 0.
std::string Emulator::take_replies() {
  std::string replies;
  char buffer[256];
  while (const std::size_t n = vterm_output_read(vt_, buffer, sizeof buffer))
    replies.append(buffer, n);
  return replies;
}

// rows_ and columns_ must follow libvterm's size, because shows_frame takes its limits from them.
void Emulator::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

std::string Emulator::dump() const {
  return screen_dump(vt_, cursor_visible_);
}

std::string screen_dump(VTerm* vt, bool cursor_visible) {
  int rows = 0, columns = 0;
  vterm_get_size(vt, &rows, &columns);
  VTermScreen* screen = vterm_obtain_screen(vt);
  std::ostringstream text, colours;
  for (int row = 0; row < rows; ++row) {
    std::string line;
    std::string run_colours;
    int run_start = -1;
    // `column` is the 0-based cell after the run, which is also the 1-based number of its last
    // cell: a run over indexes 2 to 4 ends with column 5 and prints "columns 3-5". With no run
    // open it does nothing.
    auto end_run = [&](int column) {
      if (run_start >= 0)
        colours << "row " << row + 1 << " columns " << run_start + 1 << "-" << column << ": "
                << run_colours << "\n";
      run_start = -1;
    };
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen, VTermPos{row, column}, &c);
      append_utf8(line, c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]));
      std::ostringstream look;
      // The foreground of a blank cannot be seen.
      const bool blank = c.chars[0] == 0 || c.chars[0] == ' ';
      // Blanks get -2 whatever their foreground, so two screens that differ only there give the
      // same dump. A blank between two red words on the default background therefore splits them
      // into two runs.
      look << "fg " << (blank ? -2 : colour_index(c.fg)) << " bg " << colour_index(c.bg)
           << (c.attrs.bold && !blank ? " bold" : "") << (c.attrs.blink && !blank ? " blink" : "")
           << (c.attrs.reverse ? " reverse" : "");
      const bool plain = look.str() == "fg -1 bg -1" || look.str() == "fg -2 bg -1";
      // The old run is closed before a new one may open, so that the cell where the colours change
      // can start the next run.
      if (run_start >= 0 && look.str() != run_colours) end_run(column);
      if (!plain && run_start < 0) {
        run_start = column;
        run_colours = look.str();
      }
    }
    // A run that reaches the right edge is closed here, so none continues onto the next row.
    end_run(columns);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text << line << "\n";
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  text << colours.str() << "cursor " << pos.row + 1 << "," << pos.col + 1
       << (cursor_visible ? " shown" : " hidden") << "\n";
  return text.str();
}

std::pair<int, int> Emulator::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

// libvterm calls this as a plain C function, so the object comes back through `user`. The 1 tells
// libvterm that the property was accepted.
int Emulator::on_property(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<Emulator*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
  return 1;
}

::testing::AssertionResult shows(const Emulator& emu, const Frame& frame, int row, int column) {
  const Cell& want = frame.at(row, column);
  const VTermScreenCell got = emu.cell(row, column);
  const char32_t glyph = emu.glyph(row, column);
  auto fail = [&](const std::string& what) {
    std::ostringstream message;
    message << "cell " << row << "," << column << " byte " << int{want.ch} << " attr "
            << int{want.attr} << ": " << what << " (glyph U+" << std::hex
            << static_cast<unsigned>(glyph) << std::dec << ", fg " << colour_index(got.fg)
            << ", bg " << colour_index(got.bg) << ", bold " << got.attrs.bold << ", blink "
            << got.attrs.blink << ")";
    return ::testing::AssertionFailure() << message.str();
  };
  if (glyph != cp437_code_point(want.ch)) return fail("glyph");
  // An attribute holds the foreground in bits 0-2, bold in bit 3, the background in bits 4-6 and
  // blink in bit 7. For 0x1E the background is 1, ANSI 4, and the foreground 6, ANSI 3, with bold.
  // Background 0 needs an explicit black: the terminal's default gives -1 and fails.
  if (colour_index(got.bg) != kAnsi[(want.attr >> 4) & 7]) return fail("background");
  if (want.ch != ' ' && want.ch != 0) {
    if (colour_index(got.fg) != kAnsi[want.attr & 7]) return fail("foreground");
    if (bool(got.attrs.bold) != bool(want.attr & 8)) return fail("bold");
    if (bool(got.attrs.blink) != bool(want.attr & 128)) return fail("blink");
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult shows_frame(const Emulator& emu, const Frame& frame,
                                       std::pair<int, int> skip) {
  // Only the part that terminal and model have in common is compared. Cells count from 1, so the
  // default skip of {0, 0} leaves out none.
  for (int r = 1; r <= std::min(emu.rows(), Frame::kRows); ++r)
    for (int c = 1; c <= std::min(emu.columns(), Frame::kColumns); ++c)
      if (frame.written(r, c) && std::make_pair(r, c) != skip) {
        auto result = shows(emu, frame, r, c);
        if (!result) return result;
      }
  // A model cursor beyond the terminal's edge is expected on its last row or column: column 60 on
  // a 40-column terminal becomes 40, and column 81 on a wide one becomes 80.
  const int want_row = std::min(frame.cursor_row, emu.rows());
  const int want_column = std::min(frame.cursor_column, std::min(emu.columns(), 80));
  if (emu.cursor() != std::make_pair(want_row, want_column))
    return ::testing::AssertionFailure()
           << "cursor at " << emu.cursor().first << "," << emu.cursor().second << ", wanted "
           << want_row << "," << want_column;
  return ::testing::AssertionSuccess();
}

}  // namespace vornak::test
