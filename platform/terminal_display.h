// Shows a Frame on an ECMA-48 terminal: SGR colours as BBS terminals expect them, CP437 glyphs
// in UTF-8 (or raw CP437), automatic wrap off, and only what changed sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/byte_io.h"
#include "platform/frame.h"

namespace vornak {

struct TerminalOptions {
  bool utf8 = true;  // else raw CP437, with printable stand-ins for bytes terminals act on
  int rows = 25;     // the terminal's height: rows below it are not drawn
  // The terminal's width. Erasing to the end of a line (or the screen) is used only when it is
  // at most 80, since on a wider terminal that would wipe cells that are not the program's.
  int columns = 80;
};

// What the terminal has in force besides its cells, carried from one frame to the next.
struct TerminalModes {
  std::optional<std::uint8_t> pen;  // the SGR attribute; nullopt: not known
  int bottom_margin = 0;            // the scrolling region is rows 1 to this; 0: the whole screen
};

// The pure step: the bytes that take a terminal from `shown` to `wanted`. A shown frame of
// nullopt is a terminal not yet drawn on. The bytes leave the terminal's cursor at the wanted
// cursor (column 81 at column 80), visible or hidden as wanted. It goes on from the modes the
// terminal has in force; on return `modes` holds those in force after the bytes. A scroll on a
// terminal with rows below the text window leaves the window's scrolling region set.
std::string render_frame(const std::optional<Frame>& shown, const Frame& wanted,
                         const TerminalOptions& options, TerminalModes& modes);
// The bytes that reset a scrolling region in `modes` (none if there is none), leaving the
// cursor where `shown` has it.
std::string scrolling_handback(TerminalModes& modes, const Frame& shown);

// The bytes that start and end a run on a terminal.
std::string terminal_start_sequence();   // automatic wrap off (the first frame hides the cursor)
std::string cursor_handback_sequence();  // the cursor shown in its own shape
std::string terminal_end_sequence();     // wrap on, colours reset: after the closing screen

class TerminalDisplay {
 public:
  TerminalDisplay(ByteSink& out, TerminalOptions options) : out_(out), options_(options) {}
  // Draws what changed since the last call, and sounds the beeps asked for meanwhile.
  void show(const Frame& wanted);
  // Forgets what the terminal shows (after another program wrote to it).
  void invalidate() {
    shown_.reset();
    modes_.pen.reset();
  }
  // Before another program writes on the terminal: the terminal scrolls as a whole again (a
  // scrolling region the frames set is reset), its cursor where it was.
  void hand_over();
  // At the end, after the closing screen: the terminal as the run found it (the scrolling as
  // hand_over() leaves it, the cursor shown in its own shape unless the screen gave it back,
  // wrap on, colours reset). Wrap comes back only after the cells: with it on, a terminal that
  // wraps the moment the last column is written would scroll.
  void hand_back();
  // The terminal has taken a new size (a telnet client's window changed): it is cleared and
  // what it showed is drawn again in full for that size, at once.
  void resize(int rows, int columns);
  // A beep (the BEL byte) that goes out with the next show().
  void beep() { ++beeps_; }
  // The rows of the terminal that show the frame: at most 25.
  int rows() const { return options_.rows < Frame::kRows ? options_.rows : Frame::kRows; }

 private:
  ByteSink& out_;
  TerminalOptions options_;
  std::optional<Frame> shown_;
  TerminalModes modes_;  // what the terminal has in force after the last show()
  int beeps_ = 0;
};

}  // namespace vornak
