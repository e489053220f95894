// SCANFIELD, the field rule of keyboard lines and files, on any text from any start.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "services/textfile.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // With three characters of text the remainder is taken by 5, so start runs from 0 to 4: 3 is the
  // end and 4 lies one past it.
  const std::size_t start = data[0] % (text.size() + 2);  // past the end included
  const ScannedField scanned = SCANFIELD(text, start);
  fuzz::require(scanned.next <= text.size(), "the position stays in the text");
  fuzz::require(scanned.at_end == (scanned.next == text.size()), "at_end means nothing follows");
  fuzz::require(scanned.field.size() <= text.size(), "the field is part of the text");
  fuzz::require(text.find(scanned.field) != std::string::npos, "the field is part of the text");
  const std::size_t first = text.find_first_not_of(" \t\n", start);
  // When at_end is set there is no character at next to look at. Otherwise next must be the comma
  // itself, not the character after it: for "ab,c" from 0 it must be 2.
  if (!scanned.at_end && first != std::string::npos && text[first] != '"')
    fuzz::require(text[scanned.next] == ',', "an unquoted field ends at a comma");
  return 0;
}
