// The UTF-8 key decoder fed any bytes; and the glyphs of any CP437 text, typed in UTF-8
// between them, read back as that text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "platform/utf8_keys.h"

using namespace vornak;

namespace {

using Typed = Utf8KeyDecoder::Typed;

// The keys, with byte 1 standing for a refused character.
std::string decode(Utf8KeyDecoder& decoder, const std::string& bytes) {
  std::string keys;
  for (unsigned char byte : bytes) {
    const Utf8KeyDecoder::Output out = decoder.feed(byte);
    fuzz::require(out.count >= 0 && out.count <= 2, "a byte completes at most two keys");
    for (int i = 0; i < out.count; ++i) {
      const Typed& t = out.items[i];
      if (t.kind == Typed::Kind::Byte && t.byte < 128)
        fuzz::require(t.byte == byte, "an ASCII key is the byte typed");
      keys += t.kind == Typed::Kind::Refused ? '\x01' : static_cast<char>(t.byte);
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Utf8KeyDecoder decoder;
  decode(decoder, bytes);

  // Text of the code page's upper half and ASCII (no control codes) as a UTF-8 terminal
  // sends it, after whatever the decoder was left holding is cut by a blank.
  std::string text, typed = " ";
  for (unsigned char byte : bytes) {
    if (byte < 32 || byte == 127) continue;
    text += static_cast<char>(byte);
    append_cp437_utf8(typed, byte);
  }
  std::string keys = decode(decoder, typed);
  // The first key is the blank, or a refused character and then the blank.
  const std::size_t blank = keys.find(' ');
  fuzz::require(blank <= 1, "a held character ends at the next byte");
  fuzz::require(keys.substr(blank + 1) == text, "typed glyphs read back as their bytes");
  return 0;
}
