// The services' parts on the doubles and a file system, as a run on redirected streams has
// them; a test changes the fields it needs otherwise.
#pragma once

#include "door/wiring.h"
#include "platform/byte_io.h"
#include "platform/file_system.h"
#include "services/console.h"
#include "testing/doubles.h"

namespace vornak::test {

inline ServiceParts service_parts(Doubles& doubles, ConsoleOutput output, ByteSource& keys,
                                  FileSystem& fs) {
  return {.platform = {fs, doubles.clock, doubles.signals, doubles.waiter, doubles.processes,
                       doubles.programs},
          .output = output,
          .keys = keys,
          .caller_at_keyboard = false,
          .stops_wait_for_a_key = false};
}

}  // namespace vornak::test
