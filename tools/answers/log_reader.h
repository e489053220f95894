// Reading the answer log NEWUSER.DAT record by record, without holding more than one record.
//
// The door appends, for each run, "Username NAME", "Date/Time MM-DD-YYYY/HH:MM:SS", one line
// per answer, and a footer: "        <> End Of User Info <>" and 40 hyphens. A run that is cut
// off (the break key, a hangup, a crash) leaves a record without its footer, and possibly a
// last line cut in the middle, with the next run's record right behind it. The reader's rules:
//
// - A line ends at LF; a CR before it is dropped. Lines are bytes (CP437); longer than 64 KiB
//   they are cut.
// - Between records, blank lines and Ctrl-Z bytes (DOS end marks, and the padding behind them)
//   are skipped; so is a last piece without a line end made of Ctrl-Z bytes only.
// - A record begins only at a header: a whole line that begins with "Username " and holds it
//   nowhere else, followed by a line of exactly the door's "Date/Time " form. The door refuses
//   answers that hold a line of that form or that one changed byte of the log would make one,
//   so no caller's typing, with at most one byte of the log damaged, is ever a header.
// - Inside a record every line is an answer, except a header, which begins the next record
//   (this one was cut off), and the footer line (blanks around it ignored), which closes the
//   record when the closing hyphens, the end of the file or a "Username " line follows it. An
//   answer that merely begins with "Username " stays an answer. A date line behind a line that
//   is no header belongs to a record whose "Username " line is damaged: the record before ends
//   there, cut off.
// - A header inside a line ("...zzzzUsername NEXT" and the date line after it) is an answer too,
//   with a warning: the door starts every record on a line of its own, so it can only be typed
//   text or a tear left by an old version of the door, cut by a kill. Asked to recover cuts,
//   the reader starts the next record there instead, and the text before it ends the cut one.
// - Lines outside any record are skipped, with one warning for each run of them.
// - The first line that is not blank must begin with "Username " or stand before a date line
//   (a first header whose "Username " line is damaged): otherwise the file is not an answer
//   log.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vornak::answers {

struct AnswerRecord {
  std::size_t number = 0;  // 1 for the log's first record
  std::size_t line = 0;    // the line of its "Username ", from 1
  std::string username;    // CP437, as logged
  std::string date;        // of its "Date/Time " line, as logged
  std::string time;
  std::vector<std::string> answers;
  bool complete = false;  // its footer closed it
};

class NotAnAnswerLog : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fed the log's bytes in pieces of any size; hands each record to `on_record` as soon as it is
// known to be whole, and each oddity it copes with to `on_warning` (a sentence without a line
// end). Raises NotAnAnswerLog from feed or finish.
class LogParser {
 public:
  using RecordSink = std::function<void(const AnswerRecord&)>;
  using WarningSink = std::function<void(const std::string&)>;
  // recover_cuts: start a record also at a header inside a line (see above).
  LogParser(RecordSink on_record, WarningSink on_warning, bool recover_cuts = false);

  void feed(std::string_view bytes);
  void finish();  // the end of the log

  std::size_t records() const { return records_; }

 private:
  // Skipping: lines outside any record, from skip_from_ on.
  enum class State { Outside, Skipping, Header, Answers, Footer };
  void end_line(bool terminated);
  void decide(const std::string& line, std::size_t number, const std::string* next);
  void begin_record(std::string_view username_line, std::size_t number);
  void start_skipping(std::size_t number, bool damaged_header);
  void end_skipping(std::size_t last);  // the lines skipped up to `last`, told in one warning
  void emit(bool complete);
  void warn(std::size_t line, const std::string& text);
  void warn_cut_off();

  RecordSink on_record_;
  WarningSink on_warning_;
  bool recover_cuts_;
  State state_ = State::Outside;
  std::string partial_;       // the line being collected
  bool partial_cut_ = false;  // it was longer than the limit
  std::size_t lines_ = 0;     // lines ended so far
  bool has_pending_ = false;
  std::string pending_;  // the last complete line, waiting for the one after it
  std::size_t pending_number_ = 0;
  AnswerRecord current_;
  std::size_t records_ = 0;
  bool began_ = false;  // a line that is not blank has been seen
  std::size_t skip_from_ = 0;
  bool skip_damaged_header_ = false;  // the skipped lines began before a date line
};

// Reads the file at `path` into the parser, at most `limit` bytes, then finishes it; returns the
// number of bytes read. `stop` is asked after every piece and ends the reading early when true.
// Raises std::runtime_error when the file cannot be read, NotAnAnswerLog from the parser.
std::size_t read_log(FileSystem& fs, const std::string& path, LogParser& parser,
                     std::size_t limit = static_cast<std::size_t>(-1),
                     const std::function<bool()>& stop = nullptr);

}  // namespace vornak::answers
