// The line editor of PROMPTINPUT fed any keys, and any bytes as runs of typed keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "services/line_editor.h"

using namespace vornak;

namespace {

// Redirected input's bytes typed as runs where they can be, and one key each where they
// cannot, must leave the line, the position and the mode that one key each leaves.
void runs_type_as_keys_do(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LineEditor by_key, by_run;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // type_run gets all the remaining bytes and returns how many it took from the front; 0 sends
    // the next byte through press instead.
    if (const std::size_t typed = by_run.type_run(bytes.substr(i)); typed > 0) {
      // The other editor gets exactly the bytes the run took, one key each, so both have consumed
      // the same input when they are compared below.
      for (std::size_t k = 0; k < typed; ++k)
        by_key.press(Key{Key::Name::Character, static_cast<unsigned char>(bytes[i + k])});
      i += typed;
    } else {
      // Taking one byte here, even one that press ignores, is what moves the loop on when no run
      // can start.
      const Key key{Key::Name::Character, static_cast<unsigned char>(bytes[i++])};
      const LineEditor::Effect a = by_key.press(key), b = by_run.press(key);
      fuzz::require(a == b, "a key after a run has the effect it has after the same keys");
      // Enter and Break end the comparison before the three checks below, so only the effects are
      // compared for that last key.
      if (a == LineEditor::Effect::Enter || a == LineEditor::Effect::Break) break;
    }
    fuzz::require(by_key.line() == by_run.line(), "a run types what its keys type");
    fuzz::require(by_key.position() == by_run.position(), "a run moves as its keys move");
    fuzz::require(by_key.insert_mode() == by_run.insert_mode(), "a run keeps the mode");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same input serves twice: here its bytes are the typed text, below they are a script that
  // picks key names and codes.
  runs_type_as_keys_do(data, size);
  FuzzedDataProvider input(data, size);
  LineEditor editor;
  while (input.remaining_bytes() > 0) {
    Key key;
    // The range ends at Unknown, so a name declared after it in the enum would never be drawn.
    key.name = static_cast<Key::Name>(
        input.ConsumeIntegralInRange<int>(0, static_cast<int>(Key::Name::Unknown)));
    switch (key.name) {
      case Key::Name::Character: key.code = input.ConsumeIntegral<std::uint8_t>(); break;
      case Key::Name::Function: key.code = input.ConsumeIntegralInRange<int>(1, 12); break;
      // Backspace is tried with both codes, 8 and 127, so the editor must keep its bounds with
      // either.
      case Key::Name::Backspace: key.code = input.ConsumeBool() ? 8 : 127; break;
      case Key::Name::Enter: key.code = 13; break;
      case Key::Name::Escape: key.code = 27; break;
      default: break;
    }
    const LineEditor::Effect effect = editor.press(key);
    fuzz::require(editor.line().size() <= LineEditor::kMaxLength, "the line stays within 255");
    fuzz::require(editor.position() <= editor.line().size(), "the position stays in the line");
    // Break does not stop this loop as Enter does: later keys go to the same editor, which must
    // keep its bounds after a break too.
    if (effect == LineEditor::Effect::Break)
      fuzz::require(editor.position() == editor.line().size(), "a break ends at the line's end");
    if (effect == LineEditor::Effect::Enter) break;
  }
  return 0;
}
