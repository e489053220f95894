// The console: the 80x25 screen model with its text window (rows 1-24), the rules by which
// text and numbers are written, colours and the cursor. On a terminal the model is drawn by a
// TerminalDisplay; with standard output redirected, the text goes to that stream as bytes.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <variant>

#include "platform/byte_io.h"
#include "platform/frame.h"
#include "platform/terminal_display.h"
#include "services/int16.h"

namespace vornak {

// Where the console's text goes: a terminal that shows the screen model (standard output is
// the terminal), or a stream of bytes (standard output is redirected).
class ConsoleOutput {
 public:
  ConsoleOutput(TerminalDisplay& display) : target_(&display) {}
  ConsoleOutput(ByteSink& redirected) : target_(&redirected) {}

  bool redirected() const { return std::holds_alternative<ByteSink*>(target_); }
  // The one that is there: display() only on a terminal, stream() only when redirected.
  TerminalDisplay& display() const { return *std::get<TerminalDisplay*>(target_); }
  ByteSink& stream() const { return *std::get<ByteSink*>(target_); }

 private:
  std::variant<TerminalDisplay*, ByteSink*> target_;
};

class Console {
 public:
  explicit Console(ConsoleOutput output) : output_(output), redirected_(output.redirected()) {}

  // The program's operations. Range errors raise IllegalFunctionCall and change nothing.
  void CLEARSCREEN();
  void SETCOLOR(Int16 foreground);
  void SETCOLOR(Int16 foreground, Int16 background);
  void PLACECURSOR(Int16 row);
  void PLACECURSOR(Int16 row, Int16 column);
  void PUTTEXT(std::string_view text, bool line_end);
  void PUTNUMBER(Int16 value);

  // The character rules without the fit check, for prompts and messages: to the screen and to
  // a redirected output alike.
  void write(std::string_view text);
  void line_break();
  void beep();

  // For the line editor's echo: the character rules on the screen model only. A redirected
  // output gets the finished line through write_stream().
  void write_screen(std::string_view text);
  void write_stream(std::string_view text);  // the redirected output only (CR LF for line ends)
  // Another program's output, to a redirected output as it is, after what the console holds.
  void pass_through(std::string_view bytes);
  void set_cursor(int row, int column);  // unchecked, 1..25 and 1..81
  // How often the text window has scrolled since the start: lets the editor follow its line.
  long scroll_count() const { return frame_.scrolls; }
  void set_cursor_shape(CursorShape shape) {
    if (frame_.cursor_shape != shape) dirty_ = true;
    frame_.cursor_shape = shape;
  }

  // Lets row 25 take PLACECURSOR or not (the function-key label line holds it when shown).
  void set_row25_reserved(bool reserved) { row25_reserved_ = reserved; }

  // Brings the caller's side up to date: draws what changed, or flushes the redirected output.
  // Called before every wait for input, before a shell command and at the end.
  void present();
  // Before another program writes on the terminal, and at the end: the terminal is brought up
  // to date and scrolls as a whole again.
  void hand_over_display();
  // After another program wrote on the terminal: the next present() draws every cell the
  // program owns again.
  void invalidate_display();
  // After the caller has gone: nothing more is ever sent.
  void silence() { silent_ = true; }

  // A notice for the caller that leaves the screen model as it is: on a terminal it is drawn
  // over the last row the terminal shows (row 25 on a terminal of 25 rows or more) until
  // clear_notice() draws that row from the model again; a redirected output gets it as a line
  // of its own, and the column that the fit check counts stays the program's. At most 80
  // characters; shown by the next present().
  void show_notice(std::string_view text);
  void clear_notice();

  bool redirected() const { return redirected_; }
  const Frame& frame() const { return frame_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t attribute() const;

 private:
  enum Targets { kScreen = 1, kStream = 2, kBoth = 3 };
  void place_cursor(int row, int column);  // checks the row
  void fit_check(std::size_t length);
  void write_chars(std::string_view text, int targets);
  void screen_char(unsigned char ch);
  void show_char(unsigned char ch);
  void show_run(std::string_view run);
  void screen_line_break();
  void scroll_window();
  void clear_window();
  void stream_char(unsigned char ch);
  void stream_run(std::string_view run);
  void flush_stream();
  Frame with_notice() const;

  ConsoleOutput output_;
  bool redirected_;  // asked for every key and character: kept rather than looked up
  Frame frame_;
  int foreground_ = 7;
  int background_ = 0;
  int stream_column_ = 1;             // the column of the redirected output, for the fit check
  bool stream_at_line_start_ = true;  // nothing sent after the last line end
  bool row25_reserved_ = false;
  bool silent_ = false;
  bool dirty_ = false;   // the frame or a beep has not been shown yet
  std::string pending_;  // bytes for the redirected output not yet flushed
  std::string notice_;   // shown over the terminal's last row while not empty
  // The cells a notice has covered: the program's from then on, so that the row is drawn again
  // (blank where the model has nothing) once the notice is gone.
  std::bitset<Frame::kRows * Frame::kColumns> noticed_;
  // Every cell of rows 1-24 has been written (a clear writes them all). It stays so: a scroll
  // brings written cells up and a written blank row in, so their `touched` bits need no work.
  bool window_touched_ = false;
};

}  // namespace vornak
