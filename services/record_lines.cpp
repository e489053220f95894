/*
 * Compares whole lines with the door's fixed shapes, the date line exactly and the end line after
 * trimming blanks.
 */
#include "services/record_lines.h"

namespace vornak {

bool is_date_time_line(std::string_view line) {
  constexpr std::string_view shape = "Date/Time 99-99-9999/99:99:99";
  if (line.size() != shape.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only digits are checked, not the calendar: month 99 passes.
    if (shape[i] == '9' ? (line[i] < '0' || line[i] > '9') : line[i] != shape[i]) return false;
  }
  return true;
}

bool is_record_end_line(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  // The constant's own leading blanks go too, or no trimmed line could equal it.
  return line == kRecordEndLine.substr(kRecordEndLine.find_first_not_of(' '));
}

bool looks_like_record_line(std::string_view text) {
  return is_date_time_line(text) || is_record_end_line(text);
}

}  // namespace vornak
