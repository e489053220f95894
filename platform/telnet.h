// The telnet side of a caller's connection: what the client sends becomes the bytes the
// caller typed, and what the program writes is escaped for the connection. Both are pure
// steps; reading and writing stay with the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornak {

namespace telnet {
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
}  // namespace telnet

// Takes the client's commands out of the input, byte by byte, keeping its place across reads:
// IAC and a command byte, option negotiation (IAC WILL/WONT/DO/DONT option) and
// subnegotiation (IAC SB ... IAC SE) give nothing; IAC IAC gives byte 255. Line ends become
// one CR each: CR LF, CR NUL and an LF on its own. It never answers a negotiation.
class TelnetDecoder {
 public:
  // The byte the caller typed that `byte` completes, if any.
  std::optional<unsigned char> feed(unsigned char byte);
  // Whether a command has begun and not ended yet.
  bool in_command() const { return state_ != State::Data; }

 private:
  enum class State { Data, Command, Option, Subnegotiation, SubnegotiationIac };
  std::optional<unsigned char> data(unsigned char byte);
  std::optional<unsigned char> command(unsigned char byte);

  State state_ = State::Data;
  bool after_cr_ = false;  // the last byte typed was a CR: an LF or NUL now belongs to it
};

// The bytes to send for `bytes`: each 255 doubled, so the client reads it as data.
std::string telnet_escape(std::string_view bytes);

}  // namespace vornak
