#include "tools/answers/log_reader.h"

#include <algorithm>

#include "platform/file_reading.h"
#include "services/record_lines.h"

namespace vornak::answers {

namespace {

constexpr std::size_t kLongestLine = 64 * 1024;
constexpr char kCtrlZ = 26;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view without_leading_ctrl_z(std::string_view s) {
  while (!s.empty() && s.front() == kCtrlZ) s.remove_prefix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr shortens itself to what s has, so a text shorter than the prefix just compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool is_username_line(std::string_view s) {
  // The bare word, without the label's trailing blank, also counts and gives an empty name.
  return starts_with(s, kUsernameLabel) || s == "Username";
}

// Where a record's header would begin in the line: at its last "Username " (the door writes a
// header on a line of its own, so text before it was glued on), 0 for a bare "Username".
std::size_t header_at(std::string_view s) {
  return s == "Username" ? 0 : s.rfind(kUsernameLabel);
}

bool is_hyphen_line(std::string_view s) {
  s = trimmed(s);
  return !s.empty() && s.find_first_not_of('-') == std::string_view::npos;
}

bool is_blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\x1a") == std::string_view::npos;
}

// What a cut-off run leaves in front of the next "Username " that is no answer of its own: end
// marks, or the beginning of the footer.
bool is_footer_remnant(std::string_view s) {
  s = without_leading_ctrl_z(s);
  // The arguments are meant in this order: the question is whether s is a beginning of the footer
  // line, such as "        <> End".
  return s.empty() || is_hyphen_line(s) || starts_with(kRecordEndLine, s);
}

}  // namespace

LogParser::LogParser(RecordSink on_record, WarningSink on_warning, bool recover_cuts)
    : on_record_(std::move(on_record)),
      on_warning_(std::move(on_warning)),
      recover_cuts_(recover_cuts) {}

void LogParser::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // The min keeps the subtraction from wrapping. With 65530 bytes collected there is room for 6
    // more; the rest of the line is dropped, but the search for its end goes on.
    const std::size_t room = kLongestLine - std::min(kLongestLine, partial_.size());
    if (piece.size() > room) partial_cut_ = true;
    partial_.append(piece.substr(0, room));
    // The line goes on in the next piece; what has been collected stays in partial_ until then.
    if (end == std::string_view::npos) return;
    end_line(true);
    bytes.remove_prefix(end + 1);
  }
}

void LogParser::finish() {
  // The last piece without a line end is a line too, unless it is only a DOS end mark.
  if (!partial_.empty() && without_leading_ctrl_z(partial_).empty()) partial_.clear();
  if (!partial_.empty()) end_line(false);
  if (has_pending_) {
    has_pending_ = false;
    decide(pending_, pending_number_, nullptr);
  }
  end_skipping(lines_);
  if (state_ == State::Header || state_ == State::Answers) {
    warn_cut_off();
    emit(false);
  } else if (state_ == State::Footer) {
    emit(true);
  }
  state_ = State::Outside;
}

void LogParser::end_line(bool terminated) {
  std::string line = std::move(partial_);
  // A moved-from string has unspecified contents, so it is cleared before the next line is
  // collected.
  partial_.clear();
  ++lines_;
  if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
  if (partial_cut_) {
    warn(lines_, "line cut at 64 KiB");
    partial_cut_ = false;
  }
  // The new line only serves as lookahead here; it is judged itself when its own successor
  // arrives, or in finish.
  if (has_pending_) decide(pending_, pending_number_, &line);
  pending_ = std::move(line);
  pending_number_ = lines_;
  has_pending_ = true;
}

void LogParser::decide(const std::string& line, std::size_t number, const std::string* next) {
  // The door writes a date line only right after the Username line of its header, and refuses
  // answers that are, or one damaged byte would make, a date line: a record begins only at a
  // whole Username line with one behind it.
  const bool next_is_date = next && is_date_time_line(*next);
  switch (state_) {
    case State::Outside:
    case State::Skipping: {
      const std::string_view text = without_leading_ctrl_z(line);
      const std::size_t at = header_at(text);
      if (next_is_date && at == 0) {
        end_skipping(number - 1);
        return begin_record(text, number);
      }
      if (recover_cuts_ && next_is_date && at != std::string_view::npos) {
        if (state_ == State::Outside)
          warn(number, "text before \"Username \" skipped");
        else
          end_skipping(number);  // the text before it with the lines before
        return begin_record(text.substr(at), number);
      }
      if (state_ == State::Skipping) {
        if (!next_is_date || skip_damaged_header_) return;
        end_skipping(number - 1);
        return start_skipping(number, true);
      }
      if (is_blank(text)) return;
      if (!began_ && !is_username_line(text) && !next_is_date)
        throw NotAnAnswerLog("line " + std::to_string(number) +
                             " does not begin with \"Username \"");
      began_ = true;
      return start_skipping(number, next_is_date);
    }
    case State::Header: {
      state_ = State::Answers;
      const std::string_view value = std::string_view(line).substr(kDateTimeLabel.size());
      const std::size_t slash = value.find('/');
      current_.date = value.substr(0, slash);
      current_.time = value.substr(slash + 1);
      return;
    }
    case State::Answers: {
      const std::size_t at = header_at(line);
      if (next_is_date && at == 0) {
        warn_cut_off();
        emit(false);
        return begin_record(line, number);
      }
      if (next_is_date && at == std::string::npos) {
        // The date line of a header whose Username line is damaged: this record ends before it.
        warn_cut_off();
        emit(false);
        return start_skipping(number, true);
      }
      // The closing line may have the next record's header glued to it, by a damaged line end.
      if (is_record_end_line(line) &&
          (!next || is_hyphen_line(*next) || starts_with(*next, kRecordClosingLine) ||
           is_username_line(without_leading_ctrl_z(*next)))) {
        state_ = State::Footer;
        return;
      }
      if (at != std::string::npos && next_is_date && !recover_cuts_) {
        warn(number, "a record's header inside an answer of record " +
                         std::to_string(current_.number) +
                         ", taken as answers (--recover-cuts starts a record there)");
      } else if (at != std::string::npos && next_is_date) {
        const std::string_view before = std::string_view(line).substr(0, at);
        if (!is_footer_remnant(before)) current_.answers.emplace_back(before);
        warn(current_.line, "record " + std::to_string(current_.number) +
                                " was cut off in its line " + std::to_string(number));
        emit(false);
        return begin_record(std::string_view(line).substr(at), number);
      }
      current_.answers.push_back(line);
      return;
    }
    case State::Footer:
      emit(true);
      state_ = State::Outside;
      if (is_hyphen_line(line)) return;
      return decide(line, number, next);
  }
}

void LogParser::start_skipping(std::size_t number, bool damaged_header) {
  state_ = State::Skipping;
  skip_from_ = number;
  skip_damaged_header_ = damaged_header;
}

void LogParser::end_skipping(std::size_t last) {
  if (state_ != State::Skipping) return;
  state_ = State::Outside;
  const std::string lines = last > skip_from_
                                ? "lines " + std::to_string(skip_from_) + "-" + std::to_string(last)
                                : "line " + std::to_string(skip_from_);
  warn(skip_from_, skip_damaged_header_
                       ? "a record whose \"Username \" line is damaged: " + lines + " skipped"
                       : lines + " outside any record skipped");
}

void LogParser::warn_cut_off() {
  warn(current_.line, "record " + std::to_string(current_.number) +
                          " has no footer: the run that wrote it was cut off");
}

void LogParser::begin_record(std::string_view username_line, std::size_t number) {
  current_ = AnswerRecord{};
  current_.number = records_ + 1;
  current_.line = number;
  if (username_line.size() > kUsernameLabel.size())
    current_.username = username_line.substr(kUsernameLabel.size());
  began_ = true;
  state_ = State::Header;
}

void LogParser::emit(bool complete) {
  current_.complete = complete;
  ++records_;
  // The sink gets a reference to the parser's own record, which is reset right after; a sink that
  // needs it longer must copy it.
  on_record_(current_);
  current_ = AnswerRecord{};
}

void LogParser::warn(std::size_t line, const std::string& text) {
  if (on_warning_) on_warning_("line " + std::to_string(line) + ": " + text);
}

std::size_t read_log(FileSystem& fs, const std::string& path, LogParser& parser, std::size_t limit,
                     const std::function<bool()>& stop) {
  const FileRead read = read_file(fs, path, limit, [&](std::string_view piece) {
    parser.feed(piece);
    return !(stop && stop());
  });
  if (read.error.failed()) {
    // The file system opens only regular files; a directory is told as reading one tells it.
    const FileResult<FileInfo> info = fs.stat(path);
    const bool directory = !read.opened && info.ok() && info.value.is_directory;
    throw std::runtime_error((read.opened || directory ? "cannot read " : "cannot open ") + path +
                             ": " + (directory ? FileError::is_a_directory() : read.error).text());
  }
  // An early stop must not finish the parser, which would report the record it was in as cut off.
  // At the limit it is finished as at the end of the file.
  if (!stop || !stop()) parser.finish();
  return read.bytes;
}

}  // namespace vornak::answers
