/*
 * Replaces the varying parts by fixed text through regular expressions, each compiled once on
 * first use; text without a match comes back unchanged.
 */
#include "tests/support/masks.h"

#include <regex>

namespace vornak::test {

std::string without_address(const std::string& text) {
  static const std::regex address("address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(text, address, "address XXXX:XXXX");
}

std::string without_time(const std::string& log) {
  static const std::regex stamp("Date/Time \\d\\d-\\d\\d-\\d{4}/\\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(log, stamp, "Date/Time D/T");
}

}  // namespace vornak::test
