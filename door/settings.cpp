/*
 * Turns four environment variables into a Settings value, starting from the defaults and changing
 * only what a usable value allows. A value that cannot be used becomes a complaint line built by
 * setting_complaint, and the reading goes on. The idle limit is read before the warning, because
 * the warning is checked against it and then capped at half of it.
 */
#include "door/settings.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace vornak {

namespace {

constexpr long kDefaultWarningSeconds = 30;
// Far beyond any use, small enough that no arithmetic on it overflows.
constexpr long kMostSeconds = 999999999;

// A whole number of seconds in plain decimal digits, or nullopt.
std::optional<long> seconds_in(const std::string& value) {
  if (value.empty()) return std::nullopt;
  long n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Tested after each digit, so a long run of digits is refused before n grows further. Leading
    // zeros pass: 007 gives 7.
    if (n > kMostSeconds) return std::nullopt;
  }
  return n;
}

std::string value_of(const Environment& environment, const char* name) {
  const char* value = environment(name);
  return value ? value : "";
}

}  // namespace

std::string setting_complaint(const char* variable, const std::string& value,
                              const std::string& problem, const std::string& instead) {
  // Enough to recognise the value by; a value of 100 KB is not repeated in full.
  constexpr std::size_t kShownBytes = 80;
  std::string shown;
  for (char c : std::string_view(value).substr(0, kShownBytes)) {
    // Through unsigned char, so that bytes from 128 up, as in UTF-8 text, are not negative and
    // taken for control bytes where char is signed. A tab becomes \x09.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  // The size given is the whole value's, before escaping: 100 plain bytes show as the first 80,
  // three dots and (100 bytes).
  const std::string quoted =
      value.size() > kShownBytes
          ? "\"" + shown + "...\" (" + std::to_string(value.size()) + " bytes)"
          : "\"" + shown + "\"";
  return std::string("vornak: ") + variable + "=" + quoted + ": " + problem + "; " + instead;
}

Settings read_settings(const Environment& environment, std::vector<std::string>& complaints) {
  Settings settings;
  const std::string not_seconds =
      "not a whole number of seconds (0 to " + std::to_string(kMostSeconds) + ")";

  const std::string idle = value_of(environment, "VORNAK_IDLE");
  if (!idle.empty()) {
    if (std::optional<long> seconds = seconds_in(idle))
      settings.idle_limit = std::chrono::seconds(*seconds);
    else
      complaints.push_back(setting_complaint("VORNAK_IDLE", idle, not_seconds, "no idle limit"));
  }

  // Without an idle limit this goes unused and idle_warning stays zero. With a limit of 40 seconds
  // and no VORNAK_IDLE_WARN, half the limit wins over the 30 here, so the warning is set to 20
  // seconds.
  std::chrono::milliseconds warning = std::chrono::seconds(kDefaultWarningSeconds);
  const std::string warn = value_of(environment, "VORNAK_IDLE_WARN");
  if (!warn.empty()) {
    const std::string instead = "warning " + std::to_string(kDefaultWarningSeconds) +
                                " seconds before the limit, at most half of it";
    std::optional<long> seconds = seconds_in(warn);
    if (!seconds) {
      complaints.push_back(setting_complaint("VORNAK_IDLE_WARN", warn, not_seconds, instead));
    } else if (settings.idle_limit.count() > 0 && *seconds >= settings.idle_limit.count()) {
      complaints.push_back(setting_complaint(
          "VORNAK_IDLE_WARN", warn,
          "not below the idle limit of " + std::to_string(settings.idle_limit.count()) + " seconds",
          instead));
    } else {
      // Accepted, yet perhaps capped below: under a limit of 60, a value of 45 ends as 30. Zero is
      // accepted too and turns the warning off.
      warning = std::chrono::seconds(*seconds);
    }
  }
  // The caller gets at least half the limit to answer before being warned.
  if (settings.idle_limit.count() > 0)
    settings.idle_warning = std::min(warning, std::chrono::milliseconds(settings.idle_limit) / 2);

  settings.drop_file = value_of(environment, "VORNAK_DROPFILE");

  const std::string socket = value_of(environment, "VORNAK_SOCKET");
  if (socket == "raw") {
    settings.socket = SocketProtocol::Raw;
  } else if (!socket.empty() && socket != "telnet") {
    complaints.push_back(setting_complaint("VORNAK_SOCKET", socket, "not telnet or raw",
                                           "a socket is taken for a telnet connection"));
  }
  return settings;
}

}  // namespace vornak
