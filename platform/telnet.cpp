#include "platform/telnet.h"

namespace vornak {

std::optional<unsigned char> TelnetDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::Data:
      if (byte == telnet::kIac) {
        state_ = State::Command;
        return std::nullopt;
      }
      return data(byte);
    case State::Command: return command(byte);
    case State::Option: state_ = State::Data; return std::nullopt;
    case State::Subnegotiation:
      if (byte == telnet::kIac) state_ = State::SubnegotiationIac;
      return std::nullopt;
    case State::SubnegotiationIac:
      if (byte == telnet::kSe) {
        state_ = State::Data;
      } else if (byte == telnet::kIac) {
        state_ = State::Subnegotiation;  // a 255 inside the parameters
      } else {
        // A client that forgot its IAC SE: the subnegotiation ends here and the byte is the
        // command after the IAC, so that what follows is not swallowed as parameters.
        return command(byte);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The byte after an IAC.
std::optional<unsigned char> TelnetDecoder::command(unsigned char byte) {
  switch (byte) {
    case telnet::kIac: state_ = State::Data; return data(byte);
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont: state_ = State::Option; return std::nullopt;
    case telnet::kSb: state_ = State::Subnegotiation; return std::nullopt;
    default: state_ = State::Data; return std::nullopt;  // NOP, AYT, GA, a stray SE, ...
  }
}

// A byte of the caller's typing, after the commands are out: the line-end rules.
std::optional<unsigned char> TelnetDecoder::data(unsigned char byte) {
  const bool after_cr = after_cr_;
  after_cr_ = byte == '\r';
  if (after_cr && (byte == '\n' || byte == '\0')) return std::nullopt;
  if (byte == '\n') return static_cast<unsigned char>('\r');
  return byte;
}

std::string telnet_escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == telnet::kIac) out += c;
  }
  return out;
}

}  // namespace vornak
