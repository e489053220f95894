#include "platform/key_decoder.h"

#include <array>
#include <string_view>

namespace vornak {

namespace {

constexpr unsigned char kEsc = 27;
constexpr unsigned char kCr = 13;

using Name = Key::Name;

Key named(Name name) {
  return Key{name, 0};
}
Key function_key(int n) {
  return Key{Name::Function, n};
}

// CSI bytes: parameters 0x30-0x3F, intermediates 0x20-0x2F, the final byte 0x40-0x7E.
bool is_csi_middle(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;
}
bool is_csi_final(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// The parameters of a CSI sequence as numbers: "1;5" gives {1, 5}. Anything but digits and
// semicolons (private markers, intermediates) makes them unreadable.
struct Params {
  std::array<int, 2> value{0, 0};
  int count = 0;
  bool readable = true;
};

Params parse_params(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  p.count = 1;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (p.count > 2) return {{}, 0, false};
      int& v = p.value[p.count - 1];
      if (v < 1000) v = v * 10 + (c - '0');
      digits = true;
    } else if (c == ';') {
      if (!digits) return {{}, 0, false};
      ++p.count;
      digits = false;
    } else {
      return {{}, 0, false};
    }
  }
  if (!digits || p.count > 2) return {{}, 0, false};
  return p;
}

// The function key that "ESC [ n ~" stands for, 0 if none.
int function_number(int n) {
  constexpr int kCodes[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int f = 1; f <= 12; ++f) {
    if (kCodes[f - 1] == n) return f;
  }
  return 0;
}

bool is_ctrl_modifier(int m) {
  return m == 3 || m == 5 || m == 6;
}

// The arrows, Home and End: the same final byte after "ESC [" and after "ESC O".
std::optional<Key> cursor_key(unsigned char final) {
  switch (final) {
    case 'A': return named(Name::Up);
    case 'B': return named(Name::Down);
    case 'C': return named(Name::Right);
    case 'D': return named(Name::Left);
    case 'H': return named(Name::Home);
    case 'F': return named(Name::End);
    default: return std::nullopt;
  }
}

Key csi_key(std::string_view params_text, unsigned char final) {
  Params p = parse_params(params_text);
  if (!p.readable) return named(Name::Unknown);
  if (final == '~') {
    if (p.count == 1) {
      switch (p.value[0]) {
        case 1:
        case 7: return named(Name::Home);
        case 2: return named(Name::Insert);
        case 3: return named(Name::Delete);
        case 4:
        case 8: return named(Name::End);
        case 5: return named(Name::PageUp);
        case 6: return named(Name::PageDown);
        default: break;
      }
      if (int f = function_number(p.value[0])) return function_key(f);
    } else if (p.count == 2) {
      if (p.value[0] == 6 && p.value[1] == 5) return named(Name::CtrlPageDown);
      // A function key with Shift, Alt or Ctrl is still that function key.
      if (int f = function_number(p.value[0])) return function_key(f);
    }
    return named(Name::Unknown);
  }
  if (p.count == 0) {
    if (std::optional<Key> key = cursor_key(final)) return *key;
    if (final == 'K') return named(Name::End);
    if (final == '@') return named(Name::Insert);
    return named(Name::Unknown);
  }
  if (p.count == 2 && p.value[0] == 1) {
    if (is_ctrl_modifier(p.value[1])) {
      switch (final) {
        case 'C': return named(Name::CtrlRight);
        case 'D': return named(Name::CtrlLeft);
        case 'F': return named(Name::CtrlEnd);
        case 'H': return named(Name::CtrlHome);
        default: break;
      }
    }
    if (final >= 'P' && final <= 'S') return function_key(final - 'P' + 1);
  }
  return named(Name::Unknown);
}

Key ss3_key(unsigned char final) {
  if (std::optional<Key> key = cursor_key(final)) return *key;
  if (final >= 'P' && final <= 'S') return function_key(final - 'P' + 1);
  return named(Name::Unknown);
}

// What the bytes held so far stand for when no more of them come: a lone ESC is the Esc key,
// anything longer a sequence cut short.
Key cut_short(std::string_view held) {
  return held == "\x1b" ? Key{Name::Escape, kEsc} : named(Name::Unknown);
}

}  // namespace

std::optional<Key> KeyDecoder::feed(unsigned char byte) {
  if (held_.empty() && !swallowing_) return start(byte);
  return continue_sequence(byte);
}

std::optional<Key> KeyDecoder::start(unsigned char byte) {
  bool after_cr = after_cr_;
  after_cr_ = false;
  // Terminals end a line with CR LF or CR NUL: the second byte is part of the Enter key.
  if (after_cr && (byte == '\n' || byte == 0)) return std::nullopt;
  switch (byte) {
    case kCr: after_cr_ = true; return Key{Name::Enter, kCr};
    case kEsc: held_.assign(1, static_cast<char>(kEsc)); return std::nullopt;
    case 8:
    case 127: return Key{Name::Backspace, byte};
    default: return Key{Name::Character, byte};
  }
}

std::optional<Key> KeyDecoder::continue_sequence(unsigned char byte) {
  if (byte == kEsc) {
    // A new ESC cuts what was held short, and may be the start of the next key.
    std::optional<Key> cut;
    if (!swallowing_) cut = cut_short(held_);
    swallowing_ = false;
    held_.assign(1, static_cast<char>(kEsc));
    return cut;
  }
  if (swallowing_) {
    if (!is_csi_middle(byte)) swallowing_ = false;
    return std::nullopt;
  }
  held_.push_back(static_cast<char>(byte));
  std::string_view seq = held_;
  if (seq.size() == 2) {
    if (byte == '[' || byte == 'O') return std::nullopt;
    return finish(named(Name::Unknown));  // ESC and one other byte, as Alt+key sends
  }
  if (seq[1] == 'O') return finish(ss3_key(byte));
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (seq.size() == 3 && byte == '[') return std::nullopt;
  if (seq.size() == 4 && seq[2] == '[') {
    if (byte >= 'A' && byte <= 'E') return finish(function_key(byte - 'A' + 1));
    return finish(named(Name::Unknown));
  }
  if (is_csi_final(byte)) return finish(csi_key(seq.substr(2, seq.size() - 3), byte));
  if (!is_csi_middle(byte)) return finish(named(Name::Unknown));  // a broken sequence
  if (seq.size() >= kMaxHeld) {
    held_.clear();
    swallowing_ = true;
    return named(Name::Unknown);
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::finish(Key key) {
  held_.clear();
  return key;
}

std::optional<Key> KeyDecoder::timeout() {
  if (swallowing_) {
    swallowing_ = false;
    return std::nullopt;
  }
  if (held_.empty()) return std::nullopt;
  return finish(cut_short(held_));
}

}  // namespace vornak
