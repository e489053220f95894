// The telnet side of a caller's connection: what the client sends becomes the bytes the
// caller typed, the client's requests are answered, and what the program writes is escaped
// for the connection. All pure steps; reading and writing stay with the caller.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vornak {

namespace telnet {
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kIp = 244;  // interrupt process: the break key
constexpr unsigned char kSe = 240;

constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kWindowSize = 31;  // NAWS
}  // namespace telnet

struct WindowSize {
  int rows = 0;
  int columns = 0;
  bool operator==(const WindowSize&) const = default;
};

// The program's side of a telnet session, fed the client's bytes one by one, keeping its place
// across reads. IAC and a command byte, option negotiation (IAC WILL/WONT/DO/DONT option) and
// subnegotiation (IAC SB ... IAC SE) give no typed byte; IAC IAC gives byte 255; IAC IP is the
// break key. Line ends become one CR each: CR LF, CR NUL and an LF on its own.
//
// Options: the program echoes and suppresses go-ahead itself and wants the client's window
// size; it refuses every other option, whichever side offers or asks. A request for the state
// an option is already in gets no answer, and an option is refused at most once, so that no
// client can draw the two sides into a loop.
class TelnetSession {
 public:
  // The bytes that open the session (WILL ECHO, WILL SGA, DO NAWS), which the program sends
  // before anything else; the session then counts them as asked.
  std::string opening();
  // The byte the caller typed that `byte` completes, if any.
  std::optional<unsigned char> feed(unsigned char byte);
  // The answers owed to the client since the last call, to be sent as they are.
  std::string take_replies() { return std::exchange(replies_, {}); }
  // The window size the client reported since the last call (nonzero rows and columns).
  std::optional<WindowSize> take_window_size() { return std::exchange(window_size_, {}); }
  // Whether the client pressed the break key (IAC IP) since the last call.
  bool take_break() { return std::exchange(break_, false); }
  // Whether the opening's request for the window size is still open: not refused, and no size
  // reported yet.
  bool awaiting_window_size() const;
  // Whether a command has begun and not ended yet.
  bool in_command() const { return state_ != State::Data; }

 private:
  enum class State { Data, Command, Option, Subnegotiation, SubnegotiationIac };
  // An option's state on one side, as RFC 1143 keeps it: asked and not yet answered is WantYes.
  enum class Side : std::uint8_t { No, Yes, WantYes };
  std::optional<unsigned char> data(unsigned char byte);
  std::optional<unsigned char> command(unsigned char byte);
  void negotiate(unsigned char verb, unsigned char option);
  void subnegotiation_ended();
  void reply(unsigned char verb, unsigned char option);

  State state_ = State::Data;
  bool after_cr_ = false;  // the last byte typed was a CR: an LF or NUL now belongs to it
  unsigned char verb_ = 0;
  std::string parameters_;          // of the subnegotiation under way, its option first
  std::array<Side, 256> ours_{};    // what the program does
  std::array<Side, 256> theirs_{};  // what the client does
  std::bitset<256> refused_ours_, refused_theirs_;
  bool window_size_reported_ = false;
  std::string replies_;
  std::optional<WindowSize> window_size_;
  bool break_ = false;
};

// The bytes to send for `bytes`: each 255 doubled, so the client reads it as data.
std::string telnet_escape(std::string_view bytes);

}  // namespace vornak
