/*
 * Builds the mail text in memory, with no file or process involved. compose_message cleans the
 * header values, lets mailbox turn the words for sender and recipient into addresses, folds the
 * headers and adds the body that notice_body converts. Bytes are taken as CP437 until they pass
 * through append_utf8, so cleaning and cutting come before encoding. mbox_entry wraps a finished
 * message for a mailbox file, and needs the same Identity for the two dates to agree. A malformed
 * address leaves as UsageError.
 */
#include "tools/slmail/message.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace vornak::slmail {

namespace {

constexpr std::size_t kFoldWidth = 78;
constexpr std::size_t kLongestLine = 998;  // the limit of a mail line, line end not counted
// header() folds at blanks and cannot split a word. A plain subject of 900 bytes without a blank
// makes a line of 909 with "Subject: ", still under 998.
constexpr std::size_t kLongestValue = 900;
constexpr char kCtrlZ = 26;

bool is_control(unsigned char c) {
  return c < 32 || c == 127;
}

// Control bytes (CR and LF among them, the stuff of header injection) become blanks; runs of
// blanks become one, and none is left at either end.
std::string clean_words(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    const bool blank = c == ' ' || is_control(c);
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // The text is still CP437 with one byte to a character, so the cut cannot split one, as it could
  // in UTF-8.
  if (out.size() > kLongestValue) out.resize(kLongestValue);
  return out;
}

bool all_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 128) return false;
  return true;
}

// Control bytes and 127 take the glyph path too. That matters for the body; header text has lost
// them in clean_words.
void append_utf8(std::string& out, unsigned char c) {
  if (c >= 32 && c < 127) {
    out += static_cast<char>(c);
  } else {
    append_cp437_utf8(out, c);
  }
}

std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (unsigned char c : cp437) append_utf8(out, c);
  return out;
}

// RFC 2047 "Q" words of the text's UTF-8, no character split between two words; the words are
// separated by blanks, which readers drop between them. Each is short enough that a header
// line holding one stays within 76 characters.
std::string encoded_words(std::string_view cp437) {
  const std::string utf8 = utf8_of(cp437);
  const std::string prefix = "=?UTF-8?Q?";
  // 66 - 10 - 2 leaves 54 characters for the encoded text. A full word is then 66 long, and with
  // "Subject: " before it the line has 75.
  const std::size_t room = 66 - prefix.size() - 2;
  std::vector<std::string> words(1);
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Takes in the continuation bytes (binary 10xxxxxx) that follow, so that a whole character
    // moves as one piece. CP437 byte 0x82 is C3 A9 in UTF-8 and becomes the single piece "=C3=A9".
    std::size_t length = 1;
    while (i + length < utf8.size() &&
           (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
      ++length;
    std::string piece;
    for (std::size_t k = i; k < i + length; ++k) {
      const unsigned char c = static_cast<unsigned char>(utf8[k]);
      if (c == ' ') {
        // In Q words "_" means a blank, so a real underscore falls through to the hex branch as
        // "=5F". "=" and "?" go there as well, since they would be read as markup.
        piece += '_';
      } else if (std::isalnum(c) && c < 128) {
        piece += static_cast<char>(c);
      } else if (std::strchr("!*+-/", c) && c != 0) {
        // strchr also finds the null that ends its string, hence the extra test for c != 0.
        piece += static_cast<char>(c);
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        piece += '=';
        piece += kHex[c >> 4];
        piece += kHex[c & 15];
      }
    }
    // A piece that does not fit starts a new word rather than being cut.
    if (words.back().size() + piece.size() > room) words.emplace_back();
    words.back() += piece;
    i += length;
  }
  std::string out;
  for (const std::string& word : words) {
    // The blank also gives header() a place to fold.
    if (!out.empty()) out += ' ';
    out += prefix + word + "?=";
  }
  return out;
}

// A zero byte would match the end of the strchr string; phrase gets names from clean_words, which
// has made blanks of such bytes.
bool is_atext(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-/=?^_`{|}~", c);
}

// A display name: as it stands when it is atoms and blanks, quoted when it holds other
// printable characters, encoded when it holds anything beyond ASCII.
std::string phrase(std::string_view name) {
  // This test comes first because an encoded word must not stand inside quotes. In the ASCII case
  // "Sam SysOp" stays as it is, while "J. Doe" is quoted for its dot.
  if (!all_ascii(name)) return encoded_words(name);
  bool plain = true;
  for (unsigned char c : name) plain = plain && (c == ' ' || is_atext(c));
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    // A quote or backslash would otherwise end the quoted string or swallow the next character.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// Needs text on both sides of the first '@' and printable ASCII without blanks. The listed
// characters have a meaning of their own in address headers, so quoted local parts are refused
// too.
void check_address(const std::string& address) {
  const std::size_t at = address.find('@');
  bool good = at != std::string::npos && at > 0 && at + 1 < address.size();
  for (unsigned char c : address)
    good = good && c > 32 && c < 127 && !std::strchr("()<>[]:;,\\\"", c);
  if (!good) throw UsageError("\"" + address + "\" is not a mail address");
}

// "Name: value" folded before a blank wherever the line would pass 78 characters.
std::string header(const std::string& name, const std::string& value) {
  std::string out = name + ":";
  std::size_t line_length = out.size();
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t end = value.find(' ', start);
    if (end == std::string::npos) end = value.size();
    const std::size_t word = end - start;
    // The second condition keeps the first word beside the header's name, however long it is.
    // After a fold, the blank added below starts the next line, which marks it as a continuation.
    if (line_length + 1 + word > kFoldWidth && line_length > name.size() + 1) {
      out += '\n';
      line_length = 0;
    }
    out += ' ';
    out.append(value, start, word);
    line_length += 1 + word;
    start = end + 1;
  }
  return out + '\n';
}

}  // namespace

Identity identity_at(std::string login, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char date[64], envelope[64];
  // strftime takes day and month names from the locale. Mail dates need the English ones, which
  // the C locale that a program starts in provides.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
  // %e pads the day with a blank, so both "Jun  4" and "Jun 14" have the same width.
  std::strftime(envelope, sizeof envelope, "%a %b %e %H:%M:%S %Y", &local);
  return Identity{std::move(login), date, envelope};
}

std::string without_colour_codes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i, 3);
    // Near the end `rest` is shorter than three characters and cannot match. Text that closes up
    // around a removed code is not looked at again: "\r\rdd" becomes "\rd". Capital letters do not
    // match.
    if (rest == "\\rd" || rest == "\\ye" || rest == "\\no") {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// A notice of nothing but Ctrl-Z bytes gives npos in the trim below, and npos + 1 wraps to 0, so
// the body is empty.
std::string notice_body(std::string_view notice) {
  // A DOS end mark and its padding close the file; a Ctrl-Z before other text is part of it (a
  // caller may type one into the note) and shows as its glyph.
  notice = notice.substr(0, notice.find_last_not_of(kCtrlZ) + 1);
  const std::string text = without_colour_codes(notice);
  std::string body;
  std::size_t line_bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end: "a\r\n\rb"
      // becomes "a\n\nb".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      body += '\n';
      line_bytes = 0;
      continue;
    }
    std::string glyph;
    if (c == '\t') {
      // append_utf8 would turn a tab into its CP437 glyph.
      glyph = "\t";
    } else {
      append_utf8(glyph, c);
    }
    // Counts UTF-8 bytes, not characters, and breaks before the glyph: with 997 bytes on the line,
    // a three-byte glyph moves whole to the next one.
    if (line_bytes + glyph.size() > kLongestLine) {
      body += '\n';
      line_bytes = 0;
    }
    body += glyph;
    line_bytes += glyph.size();
  }
  if (!body.empty() && body.back() != '\n') body += '\n';
  return body;
}

std::string mailbox(std::string_view words, const std::string& login) {
  const std::string text = clean_words(words);
  if (text.empty()) return login;
  const std::size_t open = text.find('<');
  if (open != std::string::npos) {
    // This also proves that '<' is not the last character, so the length in the next step cannot
    // wrap below zero. For "Sam <a@b>" it is 9 - 4 - 2 = 3.
    if (text.back() != '>') throw UsageError("\"" + text + "\" is not a mail address");
    std::string address = clean_words(text.substr(open + 1, text.size() - open - 2));
    check_address(address);
    // Cleaned again to drop the blank before '<'. With no name left, the bare address is used.
    const std::string name = clean_words(text.substr(0, open));
    return name.empty() ? address : phrase(name) + " <" + address + ">";
  }
  // Words with both a blank and '@' are still a name: "Sam @ home" becomes a quoted display name
  // in front of the login.
  if (text.find(' ') == std::string::npos && text.find('@') != std::string::npos) {
    check_address(text);
    return text;
  }
  return phrase(text) + " <" + login + ">";
}

std::string compose_message(const MailRequest& request, std::string_view notice,
                            const Identity& who) {
  const std::string subject = clean_words(request.subject);
  const std::string body = notice_body(notice);
  std::string message;
  message += header("From", mailbox(request.sender, who.login));
  // `sendmail -t` takes its recipients from this header, so it decides where the message goes.
  message += header("To", mailbox(request.recipient, who.login));
  message += header("Subject", all_ascii(subject) ? subject : encoded_words(subject));
  message += header("Date", who.date);
  message += "MIME-Version: 1.0\n";
  message += "Content-Type: text/plain; charset=UTF-8\n";
  // Tested on the converted body: a single glyph beyond ASCII makes it 8bit.
  message +=
      all_ascii(body) ? "Content-Transfer-Encoding: 7bit\n" : "Content-Transfer-Encoding: 8bit\n";
  message += '\n';
  message += body;
  return message;
}

std::string mbox_entry(std::string_view message, const Identity& who) {
  std::string entry = "From " + who.login + " " + who.envelope_date + "\n";
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = message.substr(start, end - start);
    const std::size_t quotes = line.find_first_not_of('>');
    // Lines that already have a '>' gain one more, so a reader can undo the quoting by removing
    // one: ">From me" becomes ">>From me". The header "From: " is untouched, as a colon follows
    // the word. An empty line, or one of '>' alone, gives npos.
    if (quotes != std::string_view::npos && line.substr(quotes, 5) == "From ") entry += '>';
    entry += line;
    entry += '\n';
    start = end + 1;
  }
  // The loop has ended the last line already, so this makes the blank line that parts the entry
  // from the next.
  return entry + '\n';
}

}  // namespace vornak::slmail
