// How records are written: a list, one record in full, CSV (RFC 4180) and JSON Lines. The log's
// bytes are code page 437; everything written is UTF-8.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/answers/log_reader.h"

namespace vornak::answers {

// CP437 text as UTF-8 for people: every byte its glyph, so that no byte of the log acts as a
// control code on a terminal or in a spreadsheet (byte 1 is shown as ☺).
std::string readable(std::string_view cp437);

// CP437 text as a JSON string, quotes included: bytes below 128 are the code points of the same
// number (control bytes escaped as \u00XX, tab as \t), the others their CP437 glyphs. Nothing
// of the log is lost: each byte can be told back from the result.
std::string json_string(std::string_view cp437);

// One CSV field: in double quotes, with quotes doubled, when it holds a comma, a double quote,
// CR or LF; as it is otherwise.
std::string csv_field(std::string_view utf8);

// The labels of the answer columns: the questions read from QUESTION.DAT, and "Answer N" for an
// answer beyond them.
class Labels {
 public:
  explicit Labels(std::vector<std::string> questions = {}) : questions_(std::move(questions)) {}
  bool has_question(std::size_t index) const { return index < questions_.size(); }
  const std::string& question(std::size_t index) const { return questions_[index]; }
  std::size_t count() const { return questions_.size(); }
  std::string readable_label(std::size_t index) const;  // UTF-8

 private:
  std::vector<std::string> questions_;  // CP437
};

// "     1  06-14-1995  21:03:44        5  JOHN DOE", with "  (no footer)" for a record that
// was cut off; the heading names the columns.
void write_list_heading(std::ostream& out);
void write_list_line(std::ostream& out, const AnswerRecord& record);

// The record in full, each answer under its label.
void write_record(std::ostream& out, const AnswerRecord& record, const Labels& labels);

// The CSV heading (Record, Username, Date, Time, Complete, then one column for each of `columns`
// answers) and a row; rows have as many fields as the heading. Lines end in CR LF.
void write_csv_heading(std::ostream& out, const Labels& labels, std::size_t columns);
void write_csv_row(std::ostream& out, const AnswerRecord& record, std::size_t columns);

// One JSON object on one line: record, username, date, time (null without a "Date/Time " line),
// complete, and answers as {"question": label or null, "answer": text}.
void write_json_line(std::ostream& out, const AnswerRecord& record, const Labels& labels);

}  // namespace vornak::answers
