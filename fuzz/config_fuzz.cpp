// The configuration loader fed any CONFIG.VNK, through a whole door run in memory: whatever
// the file holds, the run ends in one of the program's own ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "door/wiring.h"
#include "fuzz/fuzz_support.h"
#include "testing/doubles.h"
#include "testing/memory_file_system.h"
#include "testing/string_streams.h"
#include "tests/support/service_parts.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryFileSystem fs;
  fs.put("/board/CONFIG.VNK", std::string(reinterpret_cast<const char*>(data), size));
  fs.put("/board/STRINGS.VNK", "Welcome.\r\n");
  fs.put("/board/QUESTION.DAT", "Name?\r\nFrom?\r\n");
  fs.make_directory("/mail");

  StringSink out;
  StringSource keys("k" + std::string(8, '\r'));
  test::Doubles doubles;
  Services services(test::service_parts(doubles, out, keys, fs), {"john"});
  Door door(services.rt);
  const int exit_code = door.run();
  fuzz::require(exit_code == 0 || exit_code == 255, "a run ends with exit code 0 or 255");
  return 0;
}
