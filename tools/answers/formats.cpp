/*
 * Turns parsed records into output text in the list, full, CSV and JSON Lines forms. Log text is
 * code page 437 and is converted at the moment of writing: the list, full and CSV forms go through
 * readable(), while JSON takes the raw bytes through json_string(). CSV quoting works on text
 * already converted, so conversion comes first. The CSV heading and rows agree only if the caller
 * passes both the same column count.
 */
#include "tools/answers/formats.h"

#include <cstdio>

#include "platform/cp437.h"

namespace vornak::answers {

std::string readable(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  // The loop variable is unsigned so that bytes from 128 up do not turn negative where char is
  // signed and fail the range tests.
  for (unsigned char c : cp437) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      append_cp437_utf8(out, c);
    }
  }
  return out;
}

std::string json_string(std::string_view cp437) {
  std::string out = "\"";
  for (unsigned char c : cp437) {
    // Quote and backslash must be caught before the plain ASCII branch, which would write them
    // unescaped and break the string.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c == 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c < 128) {
      out += static_cast<char>(c);
    } else {
      append_cp437_utf8(out, c);
    }
  }
  return out + '"';
}

std::string csv_field(std::string_view utf8) {
  // Searching byte by byte is sound in UTF-8, because the bytes of a multibyte character are all
  // 128 or more and cannot equal these separators.
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    // The extra quote doubles the one in the text: A "B" becomes "A ""B""".
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string Labels::readable_label(std::size_t index) const {
  if (has_question(index)) return readable(questions_[index]);
  // The index counts from 0 and the label from 1: with 5 questions, index 5 gives "Answer 6".
  return "Answer " + std::to_string(index + 1);
}

void write_list_heading(std::ostream& out) {
  out << "     #  Date        Time      Answers  Username\n";
}

void write_list_line(std::ostream& out, const AnswerRecord& record) {
  // Only numbers pass through this fixed buffer; log text, whose length varies, goes straight to
  // the stream.
  char head[64];
  std::snprintf(head, sizeof head, "%6zu  ", record.number);
  out << head;
  const std::string date = readable(record.date);
  const std::string time = readable(record.time);
  // The size test comes before the subtraction because sizes are unsigned: 10 - 12 would wrap to a
  // huge padding length.
  out << date << std::string(date.size() < 10 ? 10 - date.size() : 0, ' ') << "  " << time
      << std::string(time.size() < 8 ? 8 - time.size() : 0, ' ');
  std::snprintf(head, sizeof head, "  %7zu  ", record.answers.size());
  out << head << readable(record.username);
  if (!record.complete) out << "  (no footer)";
  out << '\n';
}

void write_record(std::ostream& out, const AnswerRecord& record, const Labels& labels) {
  out << "Record " << record.number << " (line " << record.line << ")\n";
  out << "Username: " << readable(record.username) << '\n';
  out << "Date:     " << readable(record.date) << '\n';
  out << "Time:     " << readable(record.time) << '\n';
  if (!record.complete) out << "Footer:   missing: the run that wrote it was cut off\n";
  for (std::size_t i = 0; i < record.answers.size(); ++i) {
    out << '\n' << (i + 1) << ". " << labels.readable_label(i) << '\n';
    out << "   " << readable(record.answers[i]) << '\n';
  }
}

void write_csv_heading(std::ostream& out, const Labels& labels, std::size_t columns) {
  out << "Record,Username,Date,Time,Complete";
  for (std::size_t i = 0; i < columns; ++i) out << ',' << csv_field(labels.readable_label(i));
  out << "\r\n";
}

void write_csv_row(std::ostream& out, const AnswerRecord& record, std::size_t columns) {
  out << record.number << ',' << csv_field(readable(record.username)) << ','
      << csv_field(readable(record.date)) << ',' << csv_field(readable(record.time)) << ','
      << (record.complete ? "yes" : "no");
  // A record with 3 answers and 5 columns ends in two empty fields. Answers past the column count
  // would be dropped, so the count must cover the widest record.
  for (std::size_t i = 0; i < columns; ++i) {
    out << ',';
    if (i < record.answers.size()) out << csv_field(readable(record.answers[i]));
  }
  out << "\r\n";
}

void write_json_line(std::ostream& out, const AnswerRecord& record, const Labels& labels) {
  out << "{\"record\":" << record.number << ",\"username\":" << json_string(record.username)
      << ",\"date\":" << json_string(record.date) << ",\"time\":" << json_string(record.time)
      << ",\"complete\":" << (record.complete ? "true" : "false") << ",\"answers\":[";
  for (std::size_t i = 0; i < record.answers.size(); ++i) {
    if (i > 0) out << ',';
    // question() does no bounds check, so has_question() has to be asked first.
    out << "{\"question\":" << (labels.has_question(i) ? json_string(labels.question(i)) : "null")
        << ",\"answer\":" << json_string(record.answers[i]) << '}';
  }
  out << "]}\n";
}

}  // namespace vornak::answers
