// The terminal key decoder fed any bytes, with the wait for the next byte running out at any
// point.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "platform/key_decoder.h"

using namespace vornak;

namespace {

void check(const std::optional<Key>& key) {
  if (!key) return;
  if (key->name == Key::Name::Character)
    fuzz::require(key->code >= 0 && key->code <= 255, "a character is one byte");
  if (key->name == Key::Name::Function)
    fuzz::require(key->code >= 1 && key->code <= 12, "function keys are F1 to F12");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  KeyDecoder decoder;
  while (input.remaining_bytes() > 0) {
    // One time in sixteen the next byte is late.
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
      check(decoder.timeout());
      fuzz::require(!decoder.pending(), "a wait that ran out leaves nothing held");
    } else {
      check(decoder.feed(input.ConsumeIntegral<std::uint8_t>()));
    }
  }
  return 0;
}
