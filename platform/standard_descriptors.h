// The standard descriptors at start-up.
#pragma once

namespace vornak {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for reading on 0, for
// writing on 1 and 2), so that no descriptor the program opens later takes the place of a
// standard stream. False if one was closed and could not be filled.
bool fill_closed_standard_descriptors();

}  // namespace vornak
