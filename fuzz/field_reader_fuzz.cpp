// READFIELD, READNUMBER and ATEND over a file of any bytes, in any order of calls. The first
// bytes of the input choose the calls; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "services/errors.h"
#include "services/textfile.h"
#include "testing/memory_file_system.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t script_size = size < 8 ? size : 8;
  const std::string script(reinterpret_cast<const char*>(data), script_size);
  const std::string file(reinterpret_cast<const char*>(data) + script_size, size - script_size);

  test::MemoryFileSystem fs;
  fs.put("/board/F.DAT", file);
  TextFiles files(fs);
  files.OPENFILE("f.dat", 1, FileMode::Input);

  // Every read that succeeds takes at least one byte, so the file runs out in time.
  std::size_t reads = 0;
  for (std::size_t step = 0;; ++step) {
    // Two bits of the script a call: 1 is READNUMBER, anything else READFIELD.
    const auto bits = static_cast<unsigned>(static_cast<unsigned char>(script[step % script_size]));
    const unsigned call = (bits >> (2 * (step / script_size % 4))) & 3u;
    const bool at_end = files.ATEND(1);
    try {
      if (call == 1) {
        files.READNUMBER(1);
      } else {
        const std::string_view field = files.READFIELD(1);
        fuzz::require(field.find('\0') == std::string::npos, "READFIELD drops bytes 0");
      }
      fuzz::require(!at_end, "nothing is read once ATEND is true");
      fuzz::require(++reads <= file.size(), "every read consumes a byte");
    } catch (const RuntimeError& error) {
      if (error.code() == ErrorCode::Overflow) {
        fuzz::require(call == 1, "only READNUMBER overflows");
        fuzz::require(++reads <= file.size(), "every read consumes a byte");
        continue;
      }
      fuzz::require(error.code() == ErrorCode::InputPastEnd, "the only other error is 62");
      fuzz::require(files.ATEND(1), "after error 62 the channel is at its end");
      break;
    }
  }
  files.CLOSEALL();
  return 0;
}
