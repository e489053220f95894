/*
 * Runs the command-line tool that reads an answer log and writes it as a list, a single record,
 * CSV or JSON Lines. The arguments become an Options, which settles the log path, then the
 * question file, then the labels; these are bundled into a Reading and handed to the one function
 * that matches the mode. Each mode function builds a LogParser whose callback writes records as
 * they are parsed, so output starts before the log is fully read. Exceptions from parsing or
 * reading are turned into messages and exit statuses at the end of the chain.
 */
#include "tools/answers/answers.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/file_reading.h"
#include "platform/file_system.h"
#include "platform/path_parts.h"
#include "services/errors.h"
#include "tools/answers/formats.h"
#include "tools/answers/log_reader.h"
#include "tools/answers/questions.h"

namespace vornak::answers {

namespace {

constexpr const char* kUsage =
    "Usage: vornak-answers [--questions QFILE] [--recover-cuts] [FILE]\n"
    "       vornak-answers --show N [--questions QFILE] [--recover-cuts] [FILE]\n"
    "       vornak-answers --csv|--json [--questions QFILE] [--recover-cuts] [FILE]\n";

constexpr const char* kHelp =
    "Reads Vornak's answer log FILE (NEWUSER.DAT in the current directory when not\n"
    "given) and lists its records: number, date, time, number of answers, name.\n"
    "\n"
    "  --show N           show record N with every answer under its question\n"
    "  --csv              all records as CSV (RFC 4180: CR LF line ends, fields with\n"
    "                     commas or quotes in double quotes), one row per record\n"
    "  --json             all records as JSON Lines, one object per line\n"
    "  --questions QFILE  take the questions from QFILE instead of QUESTION.DAT\n"
    "                     beside the log\n"
    "  --recover-cuts     start a record also where a header begins inside a line\n"
    "                     (a log of an older door, a record cut by a kill with the\n"
    "                     next one glued to it); without it that line is an answer\n"
    "  --help, --version\n"
    "\n"
    "The log keeps only the answers, not the questions: the labels are the questions\n"
    "of QUESTION.DAT as it is now, read with the door's own field rules, so they fit\n"
    "only as long as the questions have not changed since the answers were given.\n"
    "Answers beyond the questions are labelled \"Answer N\".\n"
    "\n"
    "The log is code page 437; the output is UTF-8. A record that a cut-off run left\n"
    "without its footer is shown as \"no footer\" (complete: no). A record starts only\n"
    "at a \"Username \" line followed by the door's \"Date/Time \" line, each a whole\n"
    "line: the door refuses answers that are, or one damaged byte would make, such a\n"
    "date line, so typed text cannot start one.\n"
    "\n"
    "Exit status: 0 done, 1 the log cannot be read or is no answer log, or has no\n"
    "record N, 2 a bad command line.\n";

enum class Mode { List, Show, Csv, Json };

// The optionals keep "not given" apart from "given": a missing log gets a default name, and a
// question file that was not named may fail to load without ending the run. Records are numbered
// from 1, so 0 in show never matches one.
struct Options {
  Mode mode = Mode::List;
  std::size_t show = 0;
  std::optional<std::string> questions;
  std::optional<std::string> log;
  bool recover_cuts = false;
};

// Thrown while the arguments are parsed and turned by run_answers into the message, the usage text
// and exit status 2.
class BadUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Options parse(const std::vector<std::string>& args) {
  Options options;
  bool mode_set = false;
  // Refuses a second mode even if it repeats the first, so "--csv --csv" is an error too.
  auto set_mode = [&](Mode mode) {
    if (mode_set) throw BadUsage("choose one of --show, --csv and --json");
    options.mode = mode;
    mode_set = true;
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    std::optional<std::string> attached;
    // A bare "--" has only two characters and is not split here. "--show=3" becomes the word
    // "--show" with "3" attached; only the first '=' splits, so "--questions=a=b" names the file
    // "a=b". The value must be copied before the word is shortened.
    if (!options_end && word.size() > 2 && word.compare(0, 2, "--") == 0) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos) {
        attached = word.substr(equals + 1);
        word.resize(equals);
      }
    }
    // Takes the attached value, even an empty one, before looking at the next argument. Advancing
    // i makes the loop pass over an argument used as a value, so that argument may itself begin
    // with a hyphen.
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= args.size()) throw BadUsage(word + " needs a value");
      return args[++i];
    };
    // An empty argument and a lone "-" count as FILE, and after "--" so does everything else,
    // which allows a log whose name begins with a hyphen.
    if (options_end || word.empty() || word[0] != '-' || word == "-") {
      if (options.log) throw BadUsage("more than one FILE: " + *options.log + " and " + word);
      options.log = word;
    } else if (word == "--") {
      options_end = true;
    } else if (word == "--show") {
      set_mode(Mode::Show);
      const std::string n = value();
      const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), options.show);
      // The whole text must be consumed: "5x" stops early, "-1" and an empty value do not parse as
      // unsigned, and a number too large for size_t reports a range error. All of them are
      // refused, as is 0.
      if (error != std::errc() || end != n.data() + n.size() || options.show == 0)
        throw BadUsage("--show needs a record number from 1 on, not \"" + n + "\"");
    } else if (word == "--csv" && !attached) {
      set_mode(Mode::Csv);
    } else if (word == "--json" && !attached) {
      set_mode(Mode::Json);
    } else if (word == "--questions") {
      options.questions = value();
    } else if (word == "--recover-cuts" && !attached) {
      options.recover_cuts = true;
    } else {
      // Flags that take no value also end up here when one is attached, as in "--csv=x"; the
      // message quotes the argument as typed, not the shortened word.
      throw BadUsage("unknown option " + args[i]);
    }
  }
  return options;
}

// The log: the name as given, or else matched without regard to case as the door names it.
std::string log_path(FileSystem& fs, const Options& options) {
  return existing_file(fs, options.log.value_or("NEWUSER.DAT"));
}

constexpr std::string_view kMe = "vornak-answers: ";

// What every mode works with.
struct Reading {
  FileSystem& fs;
  const Options& options;
  const std::string& log;
  const std::string& questions_file;
  const Labels& labels;
  std::ostream& out;
  std::ostream& err;
  LogParser::WarningSink warn;
};

int list_records(const Reading& r) {
  bool heading = false;
  std::size_t cut_off = 0;
  LogParser parser(
      [&](const AnswerRecord& record) {
        // The heading waits for the first record, so a log without records prints just the closing
        // "No records" line.
        if (!heading) write_list_heading(r.out);
        heading = true;
        cut_off += record.complete ? 0 : 1;
        write_list_line(r.out, record);
      },
      r.warn, r.options.recover_cuts);
  read_log(r.fs, r.log, parser);
  const std::size_t n = parser.records();
  r.out << (n == 0 ? "No records" : std::to_string(n) + (n == 1 ? " record" : " records"));
  if (cut_off > 0) r.out << ", " << cut_off << " without a footer";
  r.out << " in " << r.log << '\n';
  return kDone;
}

int show_record(const Reading& r) {
  bool found = false;
  LogParser parser(
      [&](const AnswerRecord& record) {
        // The parser may deliver further records from the same piece of input after the wanted
        // one, since stopping is checked only between pieces; the number test keeps them out.
        if (record.number != r.options.show) return;
        write_record(r.out, record, r.labels);
        found = true;
      },
      r.warn, r.options.recover_cuts);
  // The largest size_t stands for no limit. Once the record is found, reading stops and the parser
  // is not finished, so the rest of the log is neither read nor warned about. If it is not found,
  // the whole log has been parsed and records() below is the full count.
  read_log(r.fs, r.log, parser, static_cast<std::size_t>(-1), [&] { return found; });
  if (!found) {
    r.err << kMe << r.log << " has no record " << r.options.show << " (it holds "
          << parser.records() << ")\n";
    return kFailed;
  }
  r.out << '\n'
        << (r.labels.count() > 0 ? "The questions are those of " + r.questions_file +
                                       " now; the log keeps only the answers.\n"
                                 : "No questions to show: " + r.questions_file +
                                       " is not there, and the log keeps only the answers.\n");
  return kDone;
}

int write_csv(const Reading& r) {
  // The heading needs the widest record, so the log is read twice; the second reading stops
  // where the first ended, in case a door run appends meanwhile.
  std::size_t columns = r.labels.count();
  // The counting pass gets no warning sink, so damage is reported once, by the second pass. A log
  // that cannot be read fails here, before any output.
  LogParser count(
      [&](const AnswerRecord& record) { columns = std::max(columns, record.answers.size()); },
      nullptr, r.options.recover_cuts);
  const std::size_t size = read_log(r.fs, r.log, count);
  write_csv_heading(r.out, r.labels, columns);
  LogParser rows([&](const AnswerRecord& record) { write_csv_row(r.out, record, columns); }, r.warn,
                 r.options.recover_cuts);
  read_log(r.fs, r.log, rows, size);
  return kDone;
}

int write_json(const Reading& r) {
  LogParser parser([&](const AnswerRecord& record) { write_json_line(r.out, record, r.labels); },
                   r.warn, r.options.recover_cuts);
  read_log(r.fs, r.log, parser);
  return kDone;
}

struct ModeRun {
  Mode mode;
  int (*run)(const Reading&);
};
// Maps each mode to its function. A mode without an entry would leave run_answers with its initial
// status, kFailed.
constexpr ModeRun kModes[] = {{Mode::List, list_records},
                              {Mode::Show, show_record},
                              {Mode::Csv, write_csv},
                              {Mode::Json, write_json}};

// The labels of the answers: the questions, or none (numbered labels) where the question file
// that is not named on the command line cannot be read. False when a named one cannot be.
bool read_labels(FileSystem& fs, const Options& options, const std::string& questions_file,
                 Labels& labels, std::ostream& err) {
  try {
    // The labels are replaced only after a successful read; on failure they stay as the caller
    // passed them, which is empty, and answers are then labelled by number.
    labels = Labels(read_questions(fs, questions_file));
  } catch (const RuntimeError& e) {
    // Without a question file of its own the log is still worth reading; a file named on the
    // command line must be there.
    if (options.questions) {
      err << kMe << "cannot read the questions from " << questions_file << ": " << e.what() << '\n';
      return false;
    }
    // A default question file that does not exist is passed over silently here; other failures get
    // a warning, and the run goes on.
    if (e.code() != ErrorCode::FileNotFound)
      err << kMe << "cannot read the questions from " << questions_file << " (" << e.what()
          << "): the answers are labelled by number\n";
  }
  return true;
}

}  // namespace

int run_answers(const std::vector<std::string>& args, FileSystem& fs, std::ostream& out,
                std::ostream& err) {
  // Looked for before parsing, so "--help" wins wherever it stands, even beside arguments that
  // would be refused.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    out << kUsage << '\n' << kHelp;
    return kDone;
  }
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    out << "vornak-answers " << VORNAK_VERSION << '\n';
    return kDone;
  }
  Options options;
  try {
    options = parse(args);
  } catch (const BadUsage& e) {
    err << kMe << e.what() << '\n' << kUsage;
    return kBadUsage;
  }

  const std::string log = log_path(fs, options);
  // The default is derived from the resolved log path, so the log has to be settled first.
  const std::string questions_file = options.questions.value_or(path_beside(log, "QUESTION.DAT"));
  Labels labels;
  if (!read_labels(fs, options, questions_file, labels, err)) return kFailed;

  const Reading reading{
      fs,     options,
      log,    questions_file,
      labels, out,
      err,    [&](const std::string& text) {
        err << kMe << log << ": " << text << '\n'; }};
  int status = kFailed;
  try {
    for (const ModeRun& mode : kModes)
      if (mode.mode == options.mode) status = mode.run(reading);
  } catch (const NotAnAnswerLog& e) {
    err << kMe << log << " is not an answer log: " << e.what() << '\n';
    return kFailed;
  } catch (const std::runtime_error& e) {
    err << kMe << e.what() << '\n';
    return kFailed;
  }
  if (status != kDone) return status;
  // The mode functions do not check their writes. Flushing first brings out errors still hidden by
  // buffering, such as a full disk, so an incomplete export does not exit with 0.
  out.flush();
  if (!out) {
    err << kMe << "cannot write the output\n";
    return kFailed;
  }
  return kDone;
}

}  // namespace vornak::answers
