#include "platform/utf8_keys.h"

#include <optional>

#include "platform/cp437.h"

namespace vornak {

namespace {

using Typed = Utf8KeyDecoder::Typed;

void add(Utf8KeyDecoder::Output& out, Typed typed) {
  out.items[out.count++] = typed;
}

constexpr Typed kRefused{Typed::Kind::Refused, 0};

}  // namespace

Utf8KeyDecoder::Output Utf8KeyDecoder::feed(unsigned char byte) {
  Output out;
  if (needed_ == 0) {
    start(byte, out);
    return out;
  }
  if (byte < lowest_ || byte > highest_) {
    // The character was cut short; the byte that cut it is read on its own.
    give_up(out);
    start(byte, out);
    return out;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  lowest_ = 0x80;
  highest_ = 0xBF;
  if (--needed_ == 0)
    finish(out);
  else
    bytes_[held_++] = byte;
  return out;
}

Utf8KeyDecoder::Output Utf8KeyDecoder::timeout() {
  Output out;
  if (ends_with_wait()) give_up(out);
  return out;
}

void Utf8KeyDecoder::start(unsigned char byte, Output& out) {
  lowest_ = 0x80;
  highest_ = 0xBF;
  held_ = 0;
  if (byte < 0x80) {
    add(out, {Typed::Kind::Byte, byte});
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_point_ = byte & 0x1F;
    needed_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F;
    needed_ = 2;
    if (byte == 0xE0) lowest_ = 0xA0;   // overlong below U+0800
    if (byte == 0xED) highest_ = 0x9F;  // the surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07;
    needed_ = 3;
    if (byte == 0xF0) lowest_ = 0x90;   // overlong below U+10000
    if (byte == 0xF4) highest_ = 0x8F;  // past U+10FFFF
  } else {
    // A continuation byte on its own, C0, C1, F5-FF: no character starts with it.
    add(out, typing_ == Typing::Cp437 ? Typed{Typed::Kind::Byte, byte} : kRefused);
    return;
  }
  bytes_[held_++] = byte;
}

void Utf8KeyDecoder::finish(Output& out) {
  held_ = 0;
  // A character of two bytes or more that maps below 128 has the glyph of a control code (a
  // smiley is Ctrl-A, a heart Ctrl-C): typing it must not act as that key.
  const std::optional<unsigned char> byte = cp437_byte(code_point_);
  if (byte && *byte >= 128)
    add(out, {Typed::Kind::Byte, *byte});
  else
    add(out, kRefused);
}

// A character that will not be completed: refused from a UTF-8 terminal; from a CP437 one its
// bytes were never UTF-8, each the key of its own value (a lead byte is a box-drawing glyph).
void Utf8KeyDecoder::give_up(Output& out) {
  needed_ = 0;
  if (typing_ == Typing::Utf8) {
    add(out, kRefused);
  } else {
    for (int i = 0; i < held_; ++i) add(out, {Typed::Kind::Byte, bytes_[i]});
  }
  held_ = 0;
}

}  // namespace vornak
