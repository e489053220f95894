// The telnet decoder fed any bytes from a connection, in reads of any size, and the escaping
// of the program's output read back through it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/telnet.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TelnetSession decoder;
  while (input.remaining_bytes() > 0) {
    const std::string read = input.ConsumeRandomLengthString(64);
    for (unsigned char byte : read) {
      const std::optional<unsigned char> typed = decoder.feed(byte);
      fuzz::require(!typed || *typed != '\n', "a line feed is never typed");
    }
  }

  // Whatever the program writes reaches the client as written, but for the line ends.
  const std::string written(reinterpret_cast<const char*>(data), size);
  TelnetSession back;
  std::string read_back;
  for (unsigned char byte : telnet_escape(written)) {
    if (auto typed = back.feed(byte)) read_back += static_cast<char>(*typed);
  }
  fuzz::require(!back.in_command(), "escaped output never opens a command");
  // The line-end rules alone: CR LF and CR NUL are the CR, an LF on its own is a CR.
  std::string expected;
  unsigned char previous = 0;
  for (unsigned char byte : written) {
    if (!(previous == '\r' && (byte == '\n' || byte == '\0')))
      expected += static_cast<char>(byte == '\n' ? '\r' : byte);
    previous = byte;
  }
  fuzz::require(read_back == expected, "escaped output reads back as written");
  return 0;
}
