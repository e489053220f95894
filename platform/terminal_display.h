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

// The pure step: the bytes that take a terminal from `shown` to `wanted`. A shown frame of
// nullopt is a terminal not yet drawn on. The bytes leave the terminal's cursor at the wanted
// cursor (column 81 at column 80), visible or hidden as wanted.
std::string render_frame(const std::optional<Frame>& shown, const Frame& wanted,
                         const TerminalOptions& options);
// The same, continuing from the SGR attribute `pen` that the terminal has in force (nullopt:
// not known); on return `pen` holds the attribute in force after the bytes.
std::string render_frame(const std::optional<Frame>& shown, const Frame& wanted,
                         const TerminalOptions& options, std::optional<std::uint8_t>& pen);

// The bytes that start and end a run on a terminal.
std::string terminal_start_sequence();  // automatic wrap off, cursor hidden
std::string terminal_end_sequence();    // colours reset, wrap on, cursor shown in its own shape

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

class TerminalDisplay {
 public:
  TerminalDisplay(ByteSink& out, TerminalOptions options) : out_(out), options_(options) {}
  // Draws what changed since the last call, and sounds the beeps asked for meanwhile.
  void show(const Frame& wanted);
  // Forgets what the terminal shows (after another program wrote to it).
  void invalidate() {
    shown_.reset();
    pen_.reset();
  }
  // A beep (the BEL byte) that goes out with the next show().
  void beep() { ++beeps_; }
  // The rows of the terminal that show the frame: at most 25.
  int rows() const { return options_.rows < Frame::kRows ? options_.rows : Frame::kRows; }

 private:
  ByteSink& out_;
  TerminalOptions options_;
  std::optional<Frame> shown_;
  std::optional<std::uint8_t> pen_;  // the terminal's SGR attribute after the last show()
  int beeps_ = 0;
};

}  // namespace vornak
