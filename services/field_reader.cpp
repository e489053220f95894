#include "services/field_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "services/errors.h"

namespace vornak {

namespace {

constexpr int kCtrlZ = 26;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the longest leading number in a field, rounded half to even. The arithmetic is
// done on the decimal digits, so that a half is exactly a half.
Int16 number_value(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  long long fraction_digits = 0;
  while (i < s.size() && is_digit(s[i])) digits += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && is_digit(s[i]); ++i, ++fraction_digits) digits += s[i];
  }
  if (digits.empty()) return 0;

  long long exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent_negative = s[j++] == '-';
    // Capped: anything this large overflows, anything this small is zero.
    for (; j < s.size() && is_digit(s[j]); ++j)
      exponent = std::min(exponent * 10 + (s[j] - '0'), 1'000'000LL);
    if (exponent_negative) exponent = -exponent;
  }

  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  digits.erase(0, first);
  const long long size = static_cast<long long>(digits.size());
  // value = digits * 10^(exponent - fraction_digits): how many digits are left of the point.
  const long long whole_digits = size + exponent - fraction_digits;
  if (whole_digits > 6) raise(ErrorCode::Overflow);  // a million at least

  long long whole = 0;
  for (long long k = 0; k < whole_digits; ++k)
    whole = whole * 10 + (k < size ? digits[k] - '0' : 0);
  if (whole_digits >= 0 && whole_digits < size) {
    const int next = digits[whole_digits] - '0';
    const bool rest_nonzero =
        digits.find_first_not_of('0', static_cast<std::size_t>(whole_digits + 1)) !=
        std::string::npos;
    if (next > 5 || (next == 5 && (rest_nonzero || whole % 2 == 1))) ++whole;
  }
  return Int16(negative ? -whole : whole);
}

}  // namespace

ScannedView scan_field(std::string_view text, std::size_t start) {
  auto skippable = [&](std::size_t i) {
    return i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n');
  };
  ScannedView result;
  std::size_t i = std::min(start, text.size());
  while (skippable(i)) ++i;
  if (i < text.size() && text[i] == '"') {
    std::size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) {
      result.field = text.substr(i + 1);
      i = text.size();
    } else {
      result.field = text.substr(i + 1, close - i - 1);
      i = close + 1;
      while (skippable(i)) ++i;
    }
  } else {
    std::size_t end = std::min(text.find(',', i), text.size());
    std::string_view field = text.substr(i, end - i);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    result.field = field;
    i = end;
  }
  result.next = i;
  return result;
}

namespace {

// The bytes that end a run of an unquoted field's ordinary bytes, and of a quoted field's; the
// block's terminating 0 (and any 0 in the data) ends both.
constexpr const char* kUnquotedStops = ",\r\n\x1a";
constexpr const char* kQuotedStops = "\"\x1a";

}  // namespace

ScannedField SCANFIELD(std::string_view text, std::size_t start) {
  const ScannedView scanned = scan_field(text, start);
  return {std::string(scanned.field), scanned.next, scanned.next >= text.size()};
}

std::string_view FieldReader::field() {
  const std::optional<std::string_view> found = next();
  if (!found) raise(ErrorCode::InputPastEnd);
  return *found;
}

std::optional<std::string_view> FieldReader::next() {
  settle();
  while (peek() == ' ') take();
  if (peek() < 0) return std::nullopt;

  // Most fields lie whole in the block, and are taken from it where they are; what follows
  // such a field is consumed by the next call, so that the block stays until then.
  const char* const start = block_ + position_;
  if (*start == '"') {
    const std::size_t close = position_ + 1 + std::strcspn(start + 1, kQuotedStops);
    if (close < count_ && block_[close] == '"') {
      position_ = close + 1;
      owed_ = Owed::Separator;
      return scan_field(std::string_view(start, close + 1 - (start - block_)), 0).field;
    }
  } else {
    const std::size_t end = position_ + std::strcspn(start, kUnquotedStops);
    if (end < count_ && (block_[end] == ',' || block_[end] == '\r')) {
      position_ = end + 1;
      owed_ = block_[end] == '\r' ? Owed::LineFeed : Owed::Nothing;
      return scan_field(std::string_view(start, end - (start - block_)), 0).field;
    }
  }
  return collected_field();
}

// A field that reaches past the block, or holds a byte with a rule of its own, is gathered in
// a buffer kept from field to field.
std::string_view FieldReader::collected_field() {
  std::string& collected = scratch_;
  collected.clear();
  // Bytes with no rule of their own go over in runs, straight from the block.
  auto append_run = [&](const char* stops) {
    const std::size_t length = std::strcspn(block_ + position_, stops);
    collected.append(block_ + position_, length);
    position_ += length;
  };
  if (peek() == '"') {
    collected += '"';
    take();
    for (int c; (c = peek()) >= 0;) {
      append_run(kQuotedStops);
      if ((c = peek()) < 0) break;
      take();
      if (c == 0) continue;
      collected += static_cast<char>(c);
      if (c == '"') break;
    }
    while (peek() == ' ') take();
    consume_separator();
  } else {
    for (int c; (c = peek()) >= 0;) {
      append_run(kUnquotedStops);
      if ((c = peek()) < 0) break;
      take();
      if (c == ',') break;
      if (c == '\r') {
        if (peek() == '\n') take();
        break;
      }
      // A lone line feed joins the next line to the field, and so does LF CR.
      if (c == '\n') {
        if (peek() == '\r') take();
        continue;
      }
      if (c != 0) collected += static_cast<char>(c);
    }
  }
  return scan_field(collected, 0).field;
}

void FieldReader::settle() {
  const Owed owed = std::exchange(owed_, Owed::Nothing);
  if (owed == Owed::LineFeed) {
    if (peek() == '\n') take();
  } else if (owed == Owed::Separator) {
    while (peek() == ' ') take();
    consume_separator();
  }
}

Int16 FieldReader::number() {
  settle();
  while (peek() == ' ') take();
  if (peek() < 0) raise(ErrorCode::InputPastEnd);

  std::string collected;
  for (int c; (c = peek()) >= 0 && c != ',' && c != ' ' && c != '\r';) {
    take();
    if (c == 0) continue;
    collected += static_cast<char>(c);
    if (c == '\n' && peek() == '\r') take();
  }
  while (peek() == ' ') take();
  consume_separator();
  return number_value(collected);
}

bool FieldReader::at_end() {
  settle();
  return peek() < 0;
}

int FieldReader::peek() {
  if (at_end_) return -1;
  if (position_ == count_) {
    const std::size_t got = source_.fill(block_, kBlockSize);
    if (got == 0) {
      at_end_ = true;
      return -1;
    }
    count_ = got;
    position_ = 0;
    block_[count_] = 0;
  }
  const int c = static_cast<unsigned char>(block_[position_]);
  // The Ctrl-Z is never consumed, so every later read meets it again.
  if (c == kCtrlZ) {
    at_end_ = true;
    return -1;
  }
  return c;
}

void FieldReader::take() {
  ++position_;
}

void FieldReader::consume_separator() {
  int c = peek();
  if (c == ',') {
    take();
  } else if (c == '\r') {
    take();
    if (peek() == '\n') take();
  }
}

}  // namespace vornak
