// What the door writes into the answer log as the tests expect to find it, spelled out here
// rather than taken from the program, so that a change of the program's lines shows.
#pragma once

#include <string>

namespace vornak::test {

// The end of every whole record in the answer log.
inline const std::string kFooter =
    "        <> End Of User Info <>\r\n"
    "----------------------------------------\r\n";

}  // namespace vornak::test
