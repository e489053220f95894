// A UTF-8 terminal's typing as code page 437 bytes: each typed character becomes the byte
// whose glyph it is, so that it is shown as that glyph and stored as that byte. Fed bytes; it
// never reads anything itself.
#pragma once

namespace vornak {

class Utf8KeyDecoder {
 public:
  struct Typed {
    // Refused: a character the code page has no glyph for, one whose glyph is a control
    // code's (typing it would act as that key), or an invalid or cut-off sequence.
    enum class Kind { Byte, Refused } kind = Kind::Byte;
    unsigned char byte = 0;  // for Byte: an ASCII byte as it came, or the CP437 byte 128-255
    friend bool operator==(const Typed&, const Typed&) = default;
  };
  // What one byte completes: nothing (a character is under way), one result, or two when the
  // byte cut a character short (that one refused, then the byte's own result).
  struct Output {
    int count = 0;
    Typed items[2];
  };

  Output feed(unsigned char byte);
  // Whether a character has begun and not ended.
  bool pending() const { return needed_ > 0; }
  // Forgets a character under way (type-ahead thrown away).
  void reset() { needed_ = 0; }

 private:
  void start(unsigned char byte, Output& out);
  void finish(Output& out);

  char32_t code_point_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must lie in: narrower after some leads, which keeps
  // out overlong forms, surrogates and code points past U+10FFFF.
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;
};

}  // namespace vornak
