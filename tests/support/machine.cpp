/*
 * Builds the services on the machine's own streams and doubles, which are therefore declared
 * before them.
 */
#include "tests/support/machine.h"

#include <utility>

namespace vornak::test {

Machine::Machine(const std::string& keys, std::vector<std::string> arguments)
    : in(keys), services(doubles.parts(out, in, fs), std::move(arguments)) {}

}  // namespace vornak::test
