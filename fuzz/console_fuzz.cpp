// The console fed any text, control codes and operations, drawn on a terminal of any size and
// on a redirected output: the model stays in its bounds and the terminal gets no byte it would
// act on but the renderer's own sequences.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/byte_io.h"
#include "platform/terminal_display.h"
#include "services/console.h"
#include "services/errors.h"
#include "testing/string_streams.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Only the bytes drawn on the terminal are examined at the end; stream_bytes just gives the
  // redirected console somewhere to write.
  StringSink terminal_bytes, stream_bytes;
  TerminalOptions options;
  options.utf8 = input.ConsumeBool();
  options.rows = input.ConsumeIntegralInRange<int>(1, 60);
  options.columns = input.ConsumeIntegralInRange<int>(20, 200);
  TerminalDisplay display(terminal_bytes, options);
  Console screen(display);
  Console stream(stream_bytes);

  while (input.remaining_bytes() > 0) {
    const int operation = input.ConsumeIntegralInRange<int>(0, 11);
    // Only operations 0 to 2 take text, so the others leave those input bytes for later rounds.
    // The values are drawn before the loop over the consoles, so both get the same call.
    const std::string text = operation <= 2 ? input.ConsumeRandomLengthString(300) : "";
    const auto a = input.ConsumeIntegral<std::int16_t>();
    const auto b = input.ConsumeIntegral<std::int16_t>();
    for (Console* console : {&screen, &stream}) {
      try {
        switch (operation) {
          case 0: console->PUTTEXT(text, a & 1); break;
          case 1: console->write(text); break;
          case 2: console->write_screen(text); break;
          // The remainder keeps the sign of a, so the argument runs from -39 to 39 and
          // out-of-range colours are tried as well: a = -41 gives -1.
          case 3: console->SETCOLOR(Int16(a % 40)); break;
          case 4: console->SETCOLOR(Int16(a % 40), Int16(b % 20)); break;
          case 5: console->PLACECURSOR(Int16(a % 30)); break;
          case 6: console->PLACECURSOR(Int16(a % 30), Int16(b % 90)); break;
          case 7: console->PUTNUMBER(Int16(a)); break;
          case 8: console->CLEARSCREEN(); break;
          case 9:
            console->line_break();
            console->beep();
            break;
          case 10: console->set_cursor(a % 30, b % 90); break;
          // Clearing the sign bit keeps the remainder within 0 to 2, so the cast gets no negative
          // value: a = -1 becomes 32767, which gives 1, where -1 % 3 would give -1.
          case 11: console->set_cursor_shape(static_cast<CursorShape>((a & 0x7fff) % 3)); break;
        }
      } catch (const RuntimeError& error) {
        // A refused call is a legal outcome, but only with this code. The frame is checked after
        // it too, so an error must also leave the cursor in bounds.
        fuzz::require(error.code() == ErrorCode::IllegalFunctionCall, "range errors are error 5");
      }
      const Frame& frame = console->frame();
      fuzz::require(frame.cursor_row >= 1 && frame.cursor_row <= Frame::kRows, "cursor row");
      fuzz::require(frame.cursor_column >= 1 && frame.cursor_column <= 81, "cursor column");
    }
    // Drawing only on some rounds lets several operations pile up between two calls of present, so
    // it meets larger changes as well as single ones.
    if (a % 4 == 0) {
      screen.present();
      stream.present();
    }
    if (b % 64 == 0) screen.invalidate_display();
  }
  // Draws whatever the last rounds left undrawn, so that the check below covers the output of the
  // whole run.
  screen.present();
  const std::string problem = fuzz::foreign_controls(terminal_bytes.text);
  fuzz::require(problem.empty(), "the terminal gets only the renderer's own sequences");
  return 0;
}
