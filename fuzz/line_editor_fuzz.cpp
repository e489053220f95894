// The line editor of PROMPTINPUT fed any keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "services/line_editor.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  LineEditor editor;
  while (input.remaining_bytes() > 0) {
    Key key;
    key.name = static_cast<Key::Name>(
        input.ConsumeIntegralInRange<int>(0, static_cast<int>(Key::Name::Unknown)));
    switch (key.name) {
      case Key::Name::Character: key.code = input.ConsumeIntegral<std::uint8_t>(); break;
      case Key::Name::Function: key.code = input.ConsumeIntegralInRange<int>(1, 12); break;
      case Key::Name::Backspace: key.code = input.ConsumeBool() ? 8 : 127; break;
      case Key::Name::Enter: key.code = 13; break;
      case Key::Name::Escape: key.code = 27; break;
      default: break;
    }
    const LineEditor::Effect effect = editor.press(key);
    fuzz::require(editor.line().size() <= LineEditor::kMaxLength, "the line stays within 255");
    fuzz::require(editor.position() <= editor.line().size(), "the position stays in the line");
    if (effect == LineEditor::Effect::Break)
      fuzz::require(editor.position() == editor.line().size(), "a break ends at the line's end");
    if (effect == LineEditor::Effect::Enter) break;
  }
  return 0;
}
