#include "services/record_lines.h"

namespace vornak {

namespace {

constexpr std::string_view kDateShape = "Date/Time 99-99-9999/99:99:99";

// How many bytes of `text` differ from the date line's shape from its start, as far as both go.
std::size_t date_mismatches(std::string_view text) {
  std::size_t differ = 0;
  for (std::size_t i = 0; i < text.size() && i < kDateShape.size(); ++i) {
    const char want = kDateShape[i];
    if (want == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != want) ++differ;
  }
  return differ;
}

}  // namespace

bool is_date_time_line(std::string_view line) {
  return line.size() == kDateShape.size() && date_mismatches(line) == 0;
}

bool is_record_end_line(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  // The constant's own leading blanks go too, or no trimmed line could equal it.
  return line == kRecordEndLine.substr(kRecordEndLine.find_first_not_of(' '));
}

bool looks_like_record_line(std::string_view text) {
  if (is_record_end_line(text)) return true;
  // One byte of the log changed into a line end cuts a date line out of the text around it.
  for (std::size_t at = 0; at + kDateShape.size() <= text.size(); ++at)
    if (is_date_time_line(text.substr(at, kDateShape.size()))) return true;
  if (text.size() == kDateShape.size()) return date_mismatches(text) <= 1;
  return text.size() == kDateShape.size() - 1 && date_mismatches(text) == 0;
}

}  // namespace vornak
