// What changes from run to run, masked so that the rest can be compared byte for byte.
#pragma once

#include <string>

namespace vornak::test {

// The fatal stop's "address XXXX:XXXX".
std::string without_address(const std::string& text);
// The answer log's "Date/Time MM-DD-YYYY/HH:MM:SS" as "Date/Time D/T".
std::string without_time(const std::string& log);

}  // namespace vornak::test
