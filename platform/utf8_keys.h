// A terminal's typing as code page 437 bytes: each typed UTF-8 character becomes the byte whose
// glyph it is, so that it is shown as that glyph and stored as that byte. Fed bytes and told
// when a wait ran out; it never reads anything itself.
#pragma once

namespace vornak {

class Utf8KeyDecoder {
 public:
  // What the terminal sends. Utf8: UTF-8 alone (the locale is UTF-8), so a byte that is not
  // part of a valid character is refused. Cp437: CP437 bytes, among which a caller's UTF-8
  // terminal may send its characters (hosts convert the door's CP437 output for such a
  // terminal but pass its typing on as it is), so a byte that is not part of a valid
  // character is the key of its own CP437 value.
  enum class Typing { Utf8, Cp437 };

  struct Typed {
    // Refused: a character the code page has no glyph for, one whose glyph is a control
    // code's (typing it would act as that key); in Utf8 typing also an invalid or cut-off
    // sequence.
    enum class Kind { Byte, Refused } kind = Kind::Byte;
    unsigned char byte = 0;  // for Byte: an ASCII byte as it came, or a CP437 byte 128-255
    friend bool operator==(const Typed&, const Typed&) = default;
  };
  // What one byte, or the wait running out, completes: nothing (a character is under way),
  // or up to four results. A byte that cuts a character short gives that character first
  // (refused in Utf8 typing, its bytes' own keys in Cp437), then the byte's own result.
  struct Output {
    int count = 0;
    Typed items[4];
  };

  explicit Utf8KeyDecoder(Typing typing = Typing::Utf8) : typing_(typing) {}

  Output feed(unsigned char byte);
  // The wait for the next byte ran out. In Cp437 typing a character under way is given up:
  // its bytes are the keys of their own values. In Utf8 typing nothing changes: a UTF-8
  // terminal's character is waited for however long its last byte takes.
  Output timeout();
  // Whether a character has begun and not ended.
  bool pending() const { return needed_ > 0; }
  // Whether the character under way ends when the wait for the next byte runs out.
  bool ends_with_wait() const { return pending() && typing_ == Typing::Cp437; }
  // Forgets a character under way (type-ahead thrown away).
  void reset() { needed_ = held_ = 0; }

 private:
  void start(unsigned char byte, Output& out);
  void finish(Output& out);
  void give_up(Output& out);

  Typing typing_;
  char32_t code_point_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must lie in: narrower after some leads, which keeps
  // out overlong forms, surrogates and code points past U+10FFFF.
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;
  unsigned char bytes_[3] = {};  // the character's bytes so far, for Cp437 typing
  int held_ = 0;
};

}  // namespace vornak
