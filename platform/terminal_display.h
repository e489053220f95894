// Shows a Frame on an ECMA-48 terminal: SGR colours as BBS terminals expect them, CP437 glyphs
// in UTF-8 (or raw CP437), automatic wrap off, and only what changed sent.
#pragma once

#include <optional>
#include <string>

#include "platform/byte_io.h"
#include "platform/frame.h"

namespace vornak {

struct TerminalOptions {
  bool utf8 = true;  // else raw CP437, with printable stand-ins for bytes terminals act on
  int rows = 25;     // the terminal's height: rows below it are not drawn
};

// The pure step: the bytes that take a terminal from `shown` to `wanted`. A shown frame of
// nullopt is a terminal not yet drawn on.
std::string render_frame(const std::optional<Frame>& shown, const Frame& wanted,
                         const TerminalOptions& options);

// The bytes that start and end a run on a terminal.
std::string terminal_start_sequence();  // automatic wrap off, cursor hidden
std::string terminal_end_sequence();    // colours reset, wrap on, cursor shown in its own shape

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

class TerminalDisplay {
 public:
  TerminalDisplay(ByteSink& out, TerminalOptions options) : out_(out), options_(options) {}
  // Draws what changed since the last call.
  void show(const Frame& wanted);
  // Forgets what the terminal shows (after another program wrote to it).
  void invalidate() { shown_.reset(); }

 private:
  ByteSink& out_;
  TerminalOptions options_;
  std::optional<Frame> shown_;
};

}  // namespace vornak
