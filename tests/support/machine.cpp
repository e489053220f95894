/*
 * Hands the services this object's own doubles, output, input and file system as their parts.
 */
#include "tests/support/machine.h"

#include <utility>

#include "tests/support/service_parts.h"

namespace vornak::test {

Machine::Machine(const std::string& keys, std::vector<std::string> arguments)
    : in(keys), services(service_parts(doubles, out, in, fs), std::move(arguments)) {}

}  // namespace vornak::test
