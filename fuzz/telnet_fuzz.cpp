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
  decoder.opening();
  // How often each option not wanted was refused, on the program's side and the client's.
  int refused_ours[256] = {}, refused_theirs[256] = {};
  while (input.remaining_bytes() > 0) {
    const std::string read = input.ConsumeRandomLengthString(64);
    for (unsigned char byte : read) {
      const std::optional<unsigned char> typed = decoder.feed(byte);
      fuzz::require(!typed || *typed != '\n', "a line feed is never typed");
      const std::string replies = decoder.take_replies();
      fuzz::require(replies.size() % 3 == 0, "answers are whole commands");
      for (std::size_t i = 0; i < replies.size(); i += 3) {
        const auto verb = static_cast<unsigned char>(replies[i + 1]);
        const auto option = static_cast<unsigned char>(replies[i + 2]);
        fuzz::require(static_cast<unsigned char>(replies[i]) == telnet::kIac &&
                          verb >= telnet::kWill && verb <= telnet::kDont,
                      "an answer is IAC and a negotiation verb");
        if (verb == telnet::kWont && option != telnet::kEcho && option != telnet::kSuppressGoAhead)
          fuzz::require(++refused_ours[option] == 1, "an option is refused once");
        if (verb == telnet::kDont && option != telnet::kWindowSize)
          fuzz::require(++refused_theirs[option] == 1, "an offer is refused once");
        fuzz::require(
            verb != telnet::kWill || option == telnet::kEcho || option == telnet::kSuppressGoAhead,
            "only echo and go-ahead are agreed to");
        fuzz::require(verb != telnet::kDo || option == telnet::kWindowSize,
                      "only the window size is asked for");
      }
      if (const std::optional<WindowSize> size = decoder.take_window_size())
        fuzz::require(
            size->rows > 0 && size->columns > 0 && size->rows < 65536 && size->columns < 65536,
            "a window size is a size");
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
