// The descriptors the process starts with.
#pragma once

namespace vornak {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for reading on 0, for
// writing on 1 and 2), so that no descriptor the program opens later takes the place of a
// standard stream. False if one was closed and could not be filled.
bool fill_closed_standard_descriptors();

// Marks every descriptor above 2 close-on-exec, so that no program the door starts inherits
// what its host left open in it (a listening socket, the caller's connection, its own files);
// the door itself may still use them.
void close_inherited_descriptors_on_exec();

}  // namespace vornak
