#include "platform/telnet.h"

namespace vornak {

namespace {

// A subnegotiation longer than any this program reads is only skipped.
constexpr std::size_t kMostParameters = 64;

bool program_does(unsigned char option) {
  return option == telnet::kEcho || option == telnet::kSuppressGoAhead;
}

}  // namespace

std::string TelnetSession::opening() {
  ours_[telnet::kEcho] = Side::WantYes;
  ours_[telnet::kSuppressGoAhead] = Side::WantYes;
  theirs_[telnet::kWindowSize] = Side::WantYes;
  return {static_cast<char>(telnet::kIac),       static_cast<char>(telnet::kWill),
          static_cast<char>(telnet::kEcho),      static_cast<char>(telnet::kIac),
          static_cast<char>(telnet::kWill),      static_cast<char>(telnet::kSuppressGoAhead),
          static_cast<char>(telnet::kIac),       static_cast<char>(telnet::kDo),
          static_cast<char>(telnet::kWindowSize)};
}

bool TelnetSession::awaiting_window_size() const {
  const Side naws = theirs_[telnet::kWindowSize];
  return naws == Side::WantYes || (naws == Side::Yes && !window_size_reported_);
}

std::optional<unsigned char> TelnetSession::feed(unsigned char byte) {
  switch (state_) {
    case State::Data:
      if (byte == telnet::kIac) {
        state_ = State::Command;
        return std::nullopt;
      }
      return data(byte);
    case State::Command: return command(byte);
    case State::Option:
      state_ = State::Data;
      negotiate(verb_, byte);
      return std::nullopt;
    case State::Subnegotiation:
      if (byte == telnet::kIac) {
        state_ = State::SubnegotiationIac;
      } else if (parameters_.size() < kMostParameters) {
        parameters_ += static_cast<char>(byte);
      }
      return std::nullopt;
    case State::SubnegotiationIac:
      if (byte == telnet::kSe) {
        state_ = State::Data;
        subnegotiation_ended();
      } else if (byte == telnet::kIac) {
        state_ = State::Subnegotiation;  // a 255 inside the parameters
        if (parameters_.size() < kMostParameters) parameters_ += static_cast<char>(byte);
      } else {
        // A client that forgot its IAC SE: the subnegotiation is dropped and the byte is the
        // command after the IAC, so that what follows is not swallowed as parameters.
        return command(byte);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The byte after an IAC.
std::optional<unsigned char> TelnetSession::command(unsigned char byte) {
  switch (byte) {
    case telnet::kIac: state_ = State::Data; return data(byte);
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont:
      state_ = State::Option;
      verb_ = byte;
      return std::nullopt;
    case telnet::kSb:
      state_ = State::Subnegotiation;
      parameters_.clear();
      return std::nullopt;
    case telnet::kIp:
      state_ = State::Data;
      break_ = true;
      return std::nullopt;
    default: state_ = State::Data; return std::nullopt;  // NOP, AYT, GA, a stray SE, ...
  }
}

// The client asks (DO, DONT) about what the program does, or offers (WILL, WONT) what it does
// itself. Only a change of state is answered.
void TelnetSession::negotiate(unsigned char verb, unsigned char option) {
  const bool about_ours = verb == telnet::kDo || verb == telnet::kDont;
  Side& side = about_ours ? ours_[option] : theirs_[option];
  const bool wanted = about_ours ? program_does(option) : option == telnet::kWindowSize;
  const unsigned char yes = about_ours ? telnet::kWill : telnet::kDo;
  const unsigned char no = about_ours ? telnet::kWont : telnet::kDont;

  if (verb == telnet::kDo || verb == telnet::kWill) {
    if (side == Side::Yes) return;
    if (side == Side::WantYes) {  // the answer to the program's own request
      side = Side::Yes;
      return;
    }
    if (wanted) {
      side = Side::Yes;
      reply(yes, option);
      return;
    }
    std::bitset<256>& refused = about_ours ? refused_ours_ : refused_theirs_;
    if (refused[option]) return;
    refused[option] = true;
    reply(no, option);
    return;
  }
  // WONT or DONT: a refusal of the program's request needs no answer; switching off what was
  // on is acknowledged.
  if (side == Side::Yes) reply(no, option);
  side = Side::No;
}

void TelnetSession::subnegotiation_ended() {
  if (parameters_.size() != 5 || static_cast<unsigned char>(parameters_[0]) != telnet::kWindowSize)
    return;
  auto number = [&](std::size_t at) {
    return static_cast<unsigned char>(parameters_[at]) * 256 +
           static_cast<unsigned char>(parameters_[at + 1]);
  };
  const WindowSize size{number(3), number(1)};
  // Zero is a client that does not know.
  if (size.rows == 0 || size.columns == 0) return;
  window_size_reported_ = true;
  window_size_ = size;
}

void TelnetSession::reply(unsigned char verb, unsigned char option) {
  replies_ += static_cast<char>(telnet::kIac);
  replies_ += static_cast<char>(verb);
  replies_ += static_cast<char>(option);
}

// A byte of the caller's typing, after the commands are out: the line-end rules.
std::optional<unsigned char> TelnetSession::data(unsigned char byte) {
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
