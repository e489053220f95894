// The UTF-8 key decoder fed any bytes, in either typing; and the glyphs of any CP437 text,
// typed in UTF-8 between them, read back as that text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "platform/utf8_keys.h"

using namespace vornak;

namespace {

using Typed = Utf8KeyDecoder::Typed;
using Typing = Utf8KeyDecoder::Typing;

// Adds the keys to `keys`, with byte 1 standing for a refused character.
void take(const Utf8KeyDecoder::Output& out, std::string& keys) {
  fuzz::require(out.count >= 0 && out.count <= 4, "at most four keys at a time");
  for (int i = 0; i < out.count; ++i) {
    const Typed& t = out.items[i];
    keys += t.kind == Typed::Kind::Refused ? '\x01' : static_cast<char>(t.byte);
  }
}

std::string decode(Utf8KeyDecoder& decoder, const std::string& bytes, Typing typing) {
  std::string keys;
  for (unsigned char byte : bytes) {
    const std::size_t before = keys.size();
    take(decoder.feed(byte), keys);
    if (typing == Typing::Utf8)
      fuzz::require(keys.size() - before <= 2, "a UTF-8 byte completes at most two keys");
  }
  return keys;
}

std::string ascii_of(const std::string& bytes) {
  std::string ascii;
  for (unsigned char byte : bytes) {
    if (byte < 128 && byte != 1) ascii += static_cast<char>(byte);
  }
  return ascii;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const Typing typing : {Typing::Utf8, Typing::Cp437}) {
    Utf8KeyDecoder decoder(typing);
    std::string keys = decode(decoder, bytes, typing);
    if (typing == Typing::Cp437) {
      take(decoder.timeout(), keys);
      fuzz::require(!decoder.pending(), "the wait ends a CP437 session's character");
      fuzz::require(keys.size() <= bytes.size(), "no more keys than bytes");
    }
    // No ASCII byte is lost, added or taken into a character.
    fuzz::require(ascii_of(keys) == ascii_of(bytes), "ASCII keys are the bytes typed");

    // Text of the code page's upper half and ASCII (no control codes) as a UTF-8 terminal
    // sends it, after whatever the decoder was left holding is cut by a blank.
    std::string text, typed = " ";
    for (unsigned char byte : bytes) {
      if (byte < 32 || byte == 127) continue;
      text += static_cast<char>(byte);
      append_cp437_utf8(typed, byte);
    }
    keys = decode(decoder, typed, typing);
    // The first key is the blank, or a refused character and then the blank.
    const std::size_t blank = keys.find(' ');
    fuzz::require(blank <= 1, "a held character ends at the next byte");
    fuzz::require(keys.substr(blank + 1) == text, "typed glyphs read back as their bytes");
  }
  return 0;
}
