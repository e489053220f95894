// door_bench: whole door runs of the built program, side by side with a minimal C program, at
// growing sizes, and on a pseudo-terminal; prints tables of ratios. Absolute times on a shared
// machine are noise, so every timed figure is a ratio of runs made in turn: each round runs
// every program, then again in the reverse order (A B B A), and a figure is the median of the
// rounds' ratios with the lowest and highest beside it. Times per question are the growth from
// a board of 10 questions, so that the start-up is not in them. Each part notes the machine's
// load, and the time parts the minimal program's own time, with a warning when that drifts by
// more than 20 % across the rounds (the machine's speed changed under the figures).
//
//   door_bench [--smoke] [startup] [sync] [scale] [calls] [instructions] [wire] [shared]
//
// The parts named, or all of them. The shared part runs on the two client mounts of one volume
// named in BENCH_SHARED_MOUNTS ("A:B"; bench/shared_bench.sh brings a volume up and runs it),
// and is one of all the parts only with that set.
// --smoke: one quick pass on tiny inputs (for the test suite). Exits non-zero when a run fails or
// writes what it should not. BENCH_VORNAK names another build of the program to measure in place of
// this one; BENCH_BEFORE an older build measured beside it in the same rounds, for a before column.
// BENCH_ROUNDS: how many rounds (at least 5). With BENCH_TRACE set, every drawing on the terminal
// is shown on standard error, its bytes and its lower bound.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/wire_bound.h"
#include "platform/file_system.h"
#include "services/textfile.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::bench {
namespace {

using test::PtyRun;
using test::TempDir;

std::string program_to_measure() {
  const char* other = std::getenv("BENCH_VORNAK");
  return other && *other ? other : test::executable_path();
}

std::string before_program() {
  const char* before = std::getenv("BENCH_BEFORE");
  return before && *before ? before : "";
}

struct Paths {
  std::string vornak = program_to_measure();
  std::string minimal = BENCH_MINIMAL;
  // The same program linked whole, as vornak is; empty where the C library has no static form.
  std::string minimal_whole = BENCH_MINIMAL_WHOLE;
  std::string measure = BENCH_MEASURE;
  std::string before = before_program();  // empty: no before column
};

struct Measured {
  double seconds = 0;   // wall time from the start of the process to its end
  long max_rss_kb = 0;  // the peak resident set size of the process
  int exit_code = -1;   // -1: killed by a signal
};

// Runs the program in the directory with standard input from `input_path` and standard output
// to `output_path` (files), through the small launcher `measure` (bench/measure.c), whose
// report on its own standard output is the program's alone.
Measured run_measured(const std::string& measure, const std::string& program, const TempDir& dir,
                      const std::string& input_path, const std::string& output_path) {
  test::RunOptions options;
  options.wrapper = {measure, input_path, output_path, dir.path()};
  options.program = program;
  options.arguments = {"John", "Smith"};
  options.timeout = std::chrono::hours(1);  // the largest runs take half a minute
  const test::RunResult report = test::run_redirected(options, "");
  Measured result;
  std::istringstream in(report.output);
  if (!(in >> result.seconds >> result.max_rss_kb >> result.exit_code))
    throw std::runtime_error("no measurement of " + program);
  return result;
}

// A caller at 2,400 bit/s (8 data bits, a start and a stop bit) takes 240 bytes a second.
constexpr double kBytesPerSecondAt2400 = 240.0;

const char* const kConfig =
    "Sam SysOp\r\nThe Lighthouse BBS\r\nN\r\n\r\n/tmp\r\n/tmp\r\n11\r\n14\r\n";

std::string question(long k) {
  return "Question number " + std::to_string(k) + ": what would you like to tell us?";
}
std::string text_line(long k) {
  return "Line " + std::to_string(k) + " of the introductory text that the SysOp wrote.";
}

// Writes `count` lines made by `line`, CR LF after each, without holding the file in memory.
void write_lines(const std::string& path, long count,
                 const std::function<std::string(long)>& line) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  for (long k = 1; k <= count; ++k) {
    chunk += line(k);
    chunk += "\r\n";
    if (chunk.size() > (1 << 16)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A board with `questions` questions and `lines` lines of introductory text, and the input of
// a caller who presses a key at the pause and answers every question with `answer` (each
// answer ended by CR LF: the line feed is a key the line editor ignores).
void make_board(const TempDir& dir, long questions, long lines, const std::string& answer) {
  dir.write("CONFIG.VNK", kConfig);
  write_lines(dir.file("QUESTION.DAT"), questions, question);
  write_lines(dir.file("STRINGS.VNK"), lines, text_line);
  write_lines(dir.file("input"), std::max(questions, 1L),
              [&answer](long k) { return k == 1 ? "x" + answer : answer; });
}

// The answers of the benchmark's callers: a word, and a sentence.
constexpr const char* kShortAnswer = "answer";
constexpr const char* kLongAnswer = "I heard about it from a friend.!";
static_assert(std::char_traits<char>::length(kLongAnswer) == 32);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string verdict(bool met) {
  return met ? "met" : "MISSED";
}

// ---- figures of runs taken in turn ----

// A figure over the rounds: the median and the lowest and highest round.
struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

std::string with_spread(const Spread& s, int decimals) {
  return fixed(s.median, decimals) + " (" + fixed(s.low, decimals) + "-" + fixed(s.high, decimals) +
         ")";
}

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string load_note(double at_start) {
  return "Load average " + fixed(at_start, 1) + " at the start of this part, " +
         fixed(load_average(), 1) + " at its end, on " +
         std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores.";
}

int rounds_wanted(bool smoke) {
  if (smoke) return 1;
  const char* wanted = std::getenv("BENCH_ROUNDS");
  const int n = wanted ? std::atoi(wanted) : 0;
  return n >= 5 ? n : 5;
}

// A table printed as Markdown, its columns padded to line up.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(std::ostream& out) const {
    std::vector<std::size_t> width(rows_[0].size(), 0);
    for (const auto& row : rows_)
      for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    auto line = [&](const std::vector<std::string>& row) {
      out << "|";
      for (std::size_t c = 0; c < row.size(); ++c)
        out << " " << row[c] << std::string(width[c] - row[c].size(), ' ') << " |";
      out << "\n";
    };
    line(rows_[0]);
    out << "|";
    for (std::size_t w : width) out << std::string(w + 2, '-') << "|";
    out << "\n";
    for (std::size_t r = 1; r < rows_.size(); ++r) line(rows_[r]);
    out << "\n";
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// The wire's cases, defined with the steps they add up.
struct WireCase;
struct WireQuestions;
struct WireTyping;

// The programs of a timed figure: vornak, the minimal program, and the before build if named.
enum Contender { kVornak = 0, kMinimal = 1, kBefore = 2 };

class Bench {
 public:
  explicit Bench(bool smoke) : smoke_(smoke), rounds_(rounds_wanted(smoke)) {}
  void machine();
  void startup();
  void sync();
  void scale();
  void calls();
  void instructions();
  void wire();
  void shared();
  int failures() const { return failures_; }

 private:
  // The cases of the wire, each a run on the terminal and, where it has one, the same run with
  // its output redirected.
  test::RunOptions wire_options(const TempDir& dir) const;
  std::string redirected_output(const TempDir& dir);
  WireCase wire_welcome(const WireCost& cost, bool trace);
  WireCase wire_scrolling(const WireCost& cost, bool trace, long text_lines);
  WireQuestions wire_questions(const WireCost& cost, bool trace, long count);
  WireTyping wire_typing(const WireCost& cost, bool trace, const std::string& answer);

  // The log removed first, unless it is to be kept (a board whose log holds records).
  Measured run(const std::string& program, const TempDir& dir, const std::string& output,
               bool keep_log = false) {
    if (!keep_log) dir.remove("NEWUSER.DAT");
    Measured m = run_measured(paths_.measure, program, dir, dir.file("input"), output);
    if (m.exit_code != 0) fail(program + " ended with exit code " + std::to_string(m.exit_code));
    return m;
  }
  void fail(const std::string& what) {
    std::cerr << "door_bench: " << what << "\n";
    ++failures_;
  }
  std::vector<Contender> contenders() const {
    std::vector<Contender> all = {kVornak, kMinimal};
    if (!paths_.before.empty()) all.push_back(kBefore);
    return all;
  }
  const std::string& path_of(Contender c) const {
    return c == kVornak ? paths_.vornak : c == kMinimal ? paths_.minimal : paths_.before;
  }
  bool has_before() const { return !paths_.before.empty(); }
  // Rounds of `measure` for every contender (or those in `only`): in each, `repeats` times in
  // turn and then in the reverse order. values[contender][round] is the median of the
  // contender's runs that round.
  std::vector<std::vector<double>> in_turn(int repeats,
                                           const std::function<double(Contender)>& measure,
                                           std::vector<Contender> only = {});
  // The minimal program's own figure over the rounds, with a warning when it drifts by more
  // than 20 %.
  static std::string drift_note(const std::vector<double>& minimal_rounds, const std::string& what);

  bool smoke_;
  int rounds_;
  Paths paths_;
  int failures_ = 0;
};

std::vector<std::vector<double>> Bench::in_turn(int repeats,
                                                const std::function<double(Contender)>& measure,
                                                std::vector<Contender> only) {
  const std::vector<Contender> order = only.empty() ? contenders() : only;
  std::vector<std::vector<double>> values(3);
  for (int round = 0; round < rounds_; ++round) {
    std::vector<std::vector<double>> runs(3);
    for (int k = 0; k < repeats; ++k) {
      for (Contender c : order) runs[c].push_back(measure(c));
      for (auto c = order.rbegin(); c != order.rend(); ++c) runs[*c].push_back(measure(*c));
    }
    for (Contender c : order) values[c].push_back(median(runs[c]));
  }
  return values;
}

std::string Bench::drift_note(const std::vector<double>& minimal_rounds, const std::string& what) {
  const Spread s = spread_of(minimal_rounds);
  const double drift = s.low > 0 ? s.high / s.low - 1 : 0;
  std::string note = "The minimal program's " + what + " over the rounds: " + with_spread(s, 3) +
                     ", a drift of " + fixed(100 * drift, 0) + " %.";
  if (drift > 0.20)
    note +=
        " WARNING: more than 20 %: the machine's speed changed during the rounds, and the "
        "ratios hold only as far as taking the runs in turn balanced it.";
  return note + "\n\n";
}

// Each round's ratio of a contender's value to the minimal program's.
std::vector<double> ratios(const std::vector<std::vector<double>>& values, Contender c) {
  std::vector<double> r;
  for (std::size_t k = 0; k < values[c].size(); ++k)
    r.push_back(values[c][k] / values[kMinimal][k]);
  return r;
}

std::string first_line_of(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? line
                                        : line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  return "unknown";
}

// Each program's executable out of the page cache, so that every program is read back from
// the disk by its first run, as an installed program is after a reboot. A file just written (a
// build's link, a copy) is cached in a way that maps faster: measured, the same bytes of vornak
// started 22 us sooner that way than read back, which flattered whichever program was built
// last. True when all could be dropped.
bool settle_in_page_cache(const std::vector<std::string>& executables) {
  bool all = true;
  for (const std::string& path : executables) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Written pages must reach the disk before the cache lets them go.
    all = fd >= 0 && ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && all;
    if (fd >= 0) ::close(fd);
  }
  return all;
}

void Bench::machine() {
  utsname system{};
  uname(&system);
  std::cout << "Machine: " << first_line_of("/proc/cpuinfo", "model name") << ", "
            << sysconf(_SC_NPROCESSORS_ONLN) << " cores; " << system.sysname << " "
            << system.release << "; compiler " << __VERSION__ << "; load average "
            << fixed(load_average(), 1) << " at the start\n\n"
            << "Measured: " << paths_.vornak << " (vornak)"
            << (has_before() ? ", " + paths_.before + " (before)" : std::string()) << "; "
            << rounds_ << " rounds\n\n";
  std::vector<std::string> executables = {paths_.vornak, paths_.minimal, paths_.measure};
  if (has_before()) executables.push_back(paths_.before);
  if (!paths_.minimal_whole.empty()) executables.push_back(paths_.minimal_whole);
  std::cout << (settle_in_page_cache(executables)
                    ? "Every program is read back from the disk by its first run (its cached "
                      "pages dropped), as an installed program is after a reboot.\n\n"
                    : "WARNING: not every program's cached pages could be dropped: one built "
                      "or copied just now starts faster than it will once installed.\n\n");
}

// A whole door run of one question, both streams redirected: the start-up and the end.
void Bench::startup() {
  const double load = load_average();
  TempDir dir;
  make_board(dir, 1, 3, "yes");

  // The comparison holds only if both write the same bytes.
  auto without_date = [](std::string log) {
    const auto at = log.find("Date/Time ");
    if (at != std::string::npos) log.erase(at, log.find('\n', at) - at);
    return log;
  };
  run(paths_.minimal, dir, dir.file("out.minimal"));
  const std::string minimal_log = without_date(dir.read("NEWUSER.DAT"));
  std::vector<std::string> compared;
  for (Contender c : contenders()) compared.push_back(path_of(c));
  if (!paths_.minimal_whole.empty()) compared.push_back(paths_.minimal_whole);
  for (const std::string& program : compared) {
    run(program, dir, dir.file("out.vornak"));
    if (dir.read("out.vornak") != dir.read("out.minimal"))
      fail("the minimal program's output differs from " + program + "'s");
    if (without_date(dir.read("NEWUSER.DAT")) != minimal_log)
      fail("the minimal program's answer log differs from " + program + "'s");
  }

  const int repeats = smoke_ ? 1 : 20;
  std::vector<double> rss(3, 0);
  const auto times = in_turn(repeats, [&](Contender c) {
    const Measured m = run(path_of(c), dir, "/dev/null");
    rss[c] = std::max(rss[c], static_cast<double>(m.max_rss_kb));
    return m.seconds;
  });
  std::cout << "## Start-up: a door run of one question, streams redirected\n\n"
            << rounds_ << " rounds of " << 2 * repeats << " runs of each program, taken in turn "
            << "(A B B A); a round's time is the median of its runs, the ratio the median of the "
            << "rounds' ratios, with the lowest and highest round in brackets. The minimal C "
            << "program (bench/minimal_door.c) reads the same input and writes the same bytes. "
            << load_note(load) << "\n\n";
  Table t({"measure", "before", "vornak", "minimal C", "ratio", "ratio before", "target", ""});
  const Spread ratio = spread_of(ratios(times, kVornak));
  auto us_of = [](const std::vector<double>& rounds) {
    return fixed(spread_of(rounds).median * 1e6, 0) + " us";
  };
  auto us = [&](Contender c) {
    return has_before() || c != kBefore ? us_of(times[c]) : std::string("-");
  };
  t.add({"wall time", us(kBefore), us(kVornak), us(kMinimal), with_spread(ratio, 2),
         has_before() ? with_spread(spread_of(ratios(times, kBefore)), 2) : "-", "<= 1.10",
         verdict(ratio.median <= 1.10)});
  // vornak is linked whole; the minimal program as the C compiler links by default, against the
  // shared C library. The same comparison with both linked alike, beside it.
  if (!paths_.minimal_whole.empty()) {
    const auto alike = in_turn(repeats,
                               [&](Contender c) {
                                 const std::string& program =
                                     c == kMinimal ? paths_.minimal_whole : path_of(c);
                                 return run(program, dir, "/dev/null").seconds;
                               },
                               {kVornak, kMinimal});
    t.add({"wall time, the minimal program linked whole too", "-", us_of(alike[kVornak]),
           us_of(alike[kMinimal]), with_spread(spread_of(ratios(alike, kVornak)), 2), "-", "-",
           ""});
  }
  auto kib = [&](Contender c) {
    return has_before() || c != kBefore ? grouped(static_cast<long long>(rss[c])) + " KiB"
                                        : std::string("-");
  };
  t.add({"peak memory", kib(kBefore), kib(kVornak), kib(kMinimal), fixed(rss[0] / rss[1], 2),
         has_before() ? fixed(rss[2] / rss[1], 2) : "-", "-", ""});
  t.print(std::cout);
  std::vector<double> minimal_us;
  for (double v : times[kMinimal]) minimal_us.push_back(v * 1e6);
  std::cout << drift_note(minimal_us, "start-up time in microseconds");
}

// Adds the record to the log as the door does at its close, optionally without the sync; the
// seconds it took.
double timed_append(FileSystem& fs, const std::string& path, const std::string& record,
                    bool synced) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = fs.open_for_appending(path).value;
  fs.lock(fd);
  fs.size(fd);  // asked for the look at the end
  fs.append(fd, record.data(), static_cast<long>(record.size()));
  if (synced) fs.sync(fd);
  fs.unlock(fd);
  fs.close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The real file system, counting the syncs asked of it.
class CountingSyncs : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  FileResult<int> sync(int fd) override {
    ++syncs;
    return ForwardingFileSystem::sync(fd);
  }
  int syncs = 0;
};

// The door's own close of the record, through its text files: the lock tried, the spools that
// others left looked for, the look at the end, the append, the sync. With `held_by_other`,
// another descriptor holds the log's lock at the close and lets go when the run waits: the
// record goes to its spool first. The seconds it took, and the syncs it asked for.
std::pair<double, int> timed_close(const std::string& dir, const std::string& record,
                                   bool held_by_other) {
  PosixFileSystem real;
  CountingSyncs fs(real);
  const std::string path = dir + "/LOG.DAT";
  int other = -1;
  if (held_by_other) {
    other = fs.open_for_appending(path).value;
    fs.lock(other);
  }
  TextFiles files(fs, {.answer_log = "LOG.DAT", .wait_for_lock = [&](int fd) {
                         fs.close(other);
                         return fs.lock(fd).ok() ? LockWait::Held : LockWait::NoLocks;
                       }});
  const auto start = std::chrono::steady_clock::now();
  files.OPENFILE(path, 2, FileMode::Append);
  files.WRITETEXT(2, record, false);
  files.CLOSEFILE(2);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          fs.syncs};
}

double percentile_90(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() * 9 / 10];
}

// What the one sync per caller costs: the record's append under the lock with and without it,
// in this process on the board's file system, beside whole door runs that include it.
void Bench::sync() {
  TempDir dir;
  make_board(dir, 20, 3, std::string(120, 'a'));
  run(paths_.vornak, dir, "/dev/null");
  const std::string record = dir.read("NEWUSER.DAT");
  if (record.size() < 2000) fail("the door wrote no record of 20 answers");

  const int runs = smoke_ ? 3 : 200;
  PosixFileSystem fs;
  const std::string long_record = record + std::string(100 * 1024, 'b') + "\r\n";
  std::vector<double> door, plain, synced, close_free, close_held, close_long;
  int syncs_free = 0, syncs_held = 0, syncs_long = 0;
  for (int n = 0; n < runs; ++n) {
    door.push_back(run(paths_.vornak, dir, "/dev/null").seconds);
    plain.push_back(timed_append(fs, dir.file("LOG.DAT"), record, false));
    synced.push_back(timed_append(fs, dir.file("LOG.DAT"), record, true));
    const auto free_at_once = timed_close(dir.path(), record, false);
    const auto held = timed_close(dir.path(), record, true);
    const auto long_one = timed_close(dir.path(), long_record, false);
    close_free.push_back(free_at_once.first);
    close_held.push_back(held.first);
    close_long.push_back(long_one.first);
    syncs_free = std::max(syncs_free, free_at_once.second);
    syncs_held = std::max(syncs_held, held.second);
    syncs_long = std::max(syncs_long, long_one.second);
  }
  const double d = median(door), p = median(plain), s = median(synced);
  auto share = [d](double t) { return fixed(100.0 * t / d, 1) + " %"; };
  auto us = [](double t) { return fixed(t * 1e6, 0) + " us"; };

  std::cout << "## The answer log's sync: one fsync per caller\n\n"
            << "Median of " << runs << " of each, taken in turn, in a temporary directory on "
            << "the machine's disk. The record (" << grouped(static_cast<long long>(record.size()))
            << " bytes, 20 answers of 120 characters) is written at the close under the log's "
            << "lock and synced before the lock is let go; eight nodes closing at the same "
            << "moment wait for each other's syncs, the last about eight. The first rows are "
            << "the close's system calls alone, as the door made them before it had spools; "
            << "the last three are the door's close as it is now, through its text files.\n\n";
  Table t({"step", "median", "90th percentile", "of a door run", "fsyncs"});
  t.add({"whole door run, 20 questions, streams redirected", us(d), us(percentile_90(door)),
         "100 %", "1"});
  t.add({"the record's append under the lock, not synced", us(p), us(percentile_90(plain)),
         share(p), "0"});
  t.add({"the same, synced (the close before spools)", us(s), us(percentile_90(synced)), share(s),
         "1"});
  t.add({"the sync alone", us(s - p), "-", share(s - p), "1"});
  t.add({"eight nodes closing at once: the last one's wait", us(8 * s), "-", share(8 * s), "-"});
  const double f = median(close_free), h = median(close_held), l = median(close_long);
  t.add({"the door's close now, the lock free at once", us(f), us(percentile_90(close_free)),
         share(f), std::to_string(syncs_free)});
  t.add({"the same, the lock held by another run at the close (record to its spool first)", us(h),
         us(percentile_90(close_held)), share(h), std::to_string(syncs_held)});
  t.add({"a record of 100 KB (past 64 KiB in its spool), the lock free", us(l),
         us(percentile_90(close_long)), share(l), std::to_string(syncs_long)});
  t.print(std::cout);
  if (syncs_free != 1) fail("the ordinary close asked for more than one sync");
}

// Door runs whose question file and strings file have n lines each, answers on standard input:
// the time per question is the growth from a board of 10 to one of n, in each round.
void Bench::scale() {
  const long small = 10;
  const std::vector<long> sizes =
      smoke_ ? std::vector<long>{100} : std::vector<long>{100000, 1000000};
  const double load = load_average();
  std::cout << "## Time per question: n questions and n lines of text, n answers on standard "
               "input\n\n"
            << rounds_ << " rounds; in each, every program runs the board of " << small
            << " questions and the board of n, in turn and then in the reverse order (A B B A). "
            << "A round's time per question is the growth from " << small << " to n over the "
            << "questions added (the mean of its two), so that the start-up is not in it; the "
            << "ratio is the median of the rounds' ratios to the minimal program, with the "
            << "lowest and highest round in brackets (target <= 1.5). Peak memory is the "
            << "largest of the runs.\n\n";
  for (const std::string& answer : {std::string(kShortAnswer), std::string(kLongAnswer)}) {
    std::cout << "### Answers of " << answer.size() << " characters\n\n";
    Table t({"n", "before us/question", "vornak us/question", "minimal C us/question", "ratio",
             "ratio before", "vornak memory at 10 / at n", "minimal C memory at n", ""});
    TempDir little;
    make_board(little, small, small, answer);
    std::string notes;
    for (long n : sizes) {
      TempDir big;
      make_board(big, n, n, answer);
      std::vector<double> rss_small(3, 0), rss_big(3, 0);
      const auto per_question = in_turn(1, [&](Contender c) {
        const Measured a = run(path_of(c), little, "/dev/null");
        const Measured b = run(path_of(c), big, "/dev/null");
        rss_small[c] = std::max(rss_small[c], static_cast<double>(a.max_rss_kb));
        rss_big[c] = std::max(rss_big[c], static_cast<double>(b.max_rss_kb));
        return (b.seconds - a.seconds) / static_cast<double>(n - small);
      });
      const Spread ratio = spread_of(ratios(per_question, kVornak));
      auto us = [&](Contender c) {
        return has_before() || c != kBefore ? fixed(spread_of(per_question[c]).median * 1e6, 3)
                                            : std::string("-");
      };
      t.add({grouped(n), us(kBefore), us(kVornak), us(kMinimal), with_spread(ratio, 2),
             has_before() ? with_spread(spread_of(ratios(per_question, kBefore)), 2) : "-",
             grouped(static_cast<long long>(rss_small[0])) + " / " +
                 grouped(static_cast<long long>(rss_big[0])) + " KiB",
             grouped(static_cast<long long>(rss_big[1])) + " KiB", verdict(ratio.median <= 1.5)});
      std::vector<double> minimal_us;
      for (double v : per_question[kMinimal]) minimal_us.push_back(v * 1e6);
      notes += drift_note(minimal_us, "time per question at n = " + grouped(n) + " (us)");
    }
    t.print(std::cout);
    std::cout << notes;
  }
  std::cout << load_note(load) << "\n\n";
}

struct Step {
  std::size_t bytes = 0;
  std::size_t bound = 0;
  Step& operator+=(const Step& other) {
    bytes += other.bytes;
    bound += other.bound;
    return *this;
  }
};

struct WireCase {
  Step step;
  std::size_t redirected = 0;  // the bytes of the same run with its output redirected
};

struct WireQuestions {
  WireCase whole;
  Step steady;  // the questions from the second to the one before the last
  long steady_count = 0;
};

struct WireTyping {
  Step typing;  // every key
  Step plain;   // the characters typed at the end of the line
  std::size_t plain_keys = 0, plain_max = 0, edit_keys = 0;
};

// Each character of the text, as a key of its own.
std::vector<std::string> typed_keys(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

// Reads until `done` holds and then no byte has come for `quiet`; false when `done` did not
// hold within `timeout`.
bool settle(PtyRun& pty, const std::function<bool(PtyRun&)>& done,
            std::chrono::milliseconds quiet = std::chrono::milliseconds(30),
            std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  if (!pty.wait_for(done, timeout)) return false;
  pty.wait_quiet(quiet);
  return true;
}

constexpr std::chrono::milliseconds kExitTimeout(20000);
constexpr int kRows = 25, kColumns = 80;

// Palette numbers as wire_bound.h counts them: -1 the terminal's default, -2 a colour outside
// the palette.
Look look_of(const PtyRun::Colours& c, char32_t glyph) {
  Look look;
  look.glyph = glyph;
  look.foreground = c.default_foreground ? -1 : (c.foreground < 0 ? -2 : c.foreground);
  look.background = c.default_background ? -1 : (c.background < 0 ? -2 : c.background);
  look.bold = c.bold;
  look.blink = c.blink;
  return look;
}

bool has_text(const PtyRun& pty, const std::string& text) {
  return pty.screen_text().find(text) != std::string::npos;
}

Snapshot snapshot(const PtyRun& pty) {
  Snapshot s;
  s.rows = kRows;
  s.columns = kColumns;
  for (int r = 1; r <= s.rows; ++r)
    for (int c = 1; c <= s.columns; ++c)
      s.cells.push_back(look_of(pty.colours(r, c), static_cast<char32_t>(pty.codepoint(r, c))));
  std::tie(s.cursor_row, s.cursor_column) = pty.cursor();
  s.cursor_visible = pty.cursor_visible();
  s.cursor_shape = pty.cursor_shape();
  s.pen = look_of(pty.pen(), U' ');
  return s;
}

// The program on a terminal, driven one key at a time. The program draws once before each
// wait for a key, so each key is one drawing: its bytes, and the lower bound from the screen
// before it to the screen after it.
class KeyByKey {
 public:
  KeyByKey(PtyRun& pty, const WireCost& cost, bool trace) : pty_(pty), cost_(cost), trace_(trace) {}

  // Until the pause of the welcome screen: from a terminal not known.
  Step welcome() {
    Step step;
    if (!settle(pty_, [](PtyRun& p) { return p.row_text(23) == "[Paused]"; })) return step;
    step.bytes = pty_.raw_output().size();
    step.bound = least_bytes(nullptr, snapshot(pty_), cost_);
    show("welcome", step, 0);
    return step;
  }

  // One key and what the program draws for it; the drawing may be the last one, at the end.
  Step press(const std::string& key, bool ends = false) {
    const Snapshot before = snapshot(pty_);
    const std::size_t start = pty_.raw_output().size();
    pty_.type(key);
    settle(
        pty_, [start](PtyRun& p) { return p.raw_output().size() > start; },
        std::chrono::milliseconds(10), std::chrono::milliseconds(5000));
    if (ends) pty_.wait_exit(kExitTimeout);
    bool scrolled = false;
    const Snapshot after = snapshot(pty_);
    Step step{pty_.raw_output().size() - start, least_bytes(&before, after, cost_, &scrolled)};
    cost_.region_set = cost_.region_set || (scrolled && kRows > cost_.window_rows);
    // Not on the screen: the colours reset, wrap on again, the scrolling region given back.
    if (ends) step.bound += 4 + 5 + (cost_.region_set ? scrolling_reset_bytes(after) : 0);
    show(key, step, start);
    return step;
  }

 private:
  void show(const std::string& key, const Step& step, std::size_t start) const {
    if (trace_)
      std::cerr << "key " << key << ": " << step.bytes << " bytes, bound " << step.bound << ": "
                << pty_.raw_output().substr(start) << "\n";
  }

  PtyRun& pty_;
  WireCost cost_;
  bool trace_;
};

// The system calls of a run, counted by strace -c; -1 if strace is missing or failed.
long system_calls(const std::string& strace_output) {
  // Each call's line: % time, seconds, usecs/call, calls, [errors,] name.
  std::istringstream in(strace_output);
  long total = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 5 || w.back() == "total" || !std::isdigit(static_cast<unsigned char>(w[0][0])))
      continue;
    total = std::max(total, 0L) + std::stol(w[3]);
  }
  return total;
}

// A sanitized build's leak check cannot run under a tracer.
const std::map<std::string, std::string> kUnderStrace = {{"ASAN_OPTIONS", "detect_leaks=0"}};

// The program on the board in `dir` under a wrapper (strace, valgrind), the board's input on
// standard input, the log removed first unless it is to be kept.
test::RunResult run_wrapped(std::vector<std::string> wrapper, const std::string& program,
                            const TempDir& dir, const std::string& error_file = {},
                            bool keep_log = false) {
  test::RunOptions options;
  options.directory = dir.path();
  options.wrapper = std::move(wrapper);
  options.env = kUnderStrace;
  options.program = program;
  options.arguments = {"John", "Smith"};
  options.error_file = error_file;
  options.timeout = std::chrono::minutes(10);
  std::ifstream input(dir.file("input"), std::ios::binary);
  std::stringstream typed;
  typed << input.rdbuf();
  if (!keep_log) dir.remove("NEWUSER.DAT");
  return test::run_redirected(options, typed.str());
}

// System calls per question with redirected streams, and per typed key on a terminal: the
// growth between two sizes of run, so that the start-up does not count; and those of the start-up.
void Bench::calls() {
  std::cout << "## System calls, counted by strace -c\n\n"
            << "Per question: the growth in calls from a run of " << (smoke_ ? 10 : 1000)
            << " questions to one of " << (smoke_ ? 20 : 6000)
            << ", streams redirected (3 lines of text). Start-up: a whole run of one question. "
            << "Per key: the growth from an answer of 10 typed characters to one of 40 on a "
            << "pseudo-terminal, each key drawn before the next is typed.\n\n";
  Table t({"run", "before", "vornak", "minimal C", "ratio", "target", ""});
  auto counted = [this](const std::string& strace_output, const std::string& program) {
    const long calls = system_calls(strace_output);
    if (calls < 0) fail("strace -c counted nothing for " + program);
    return calls;
  };
  const long small = smoke_ ? 10 : 1000, large = smoke_ ? 20 : 6000;
  auto traced = [&](const std::string& program, const TempDir& dir) {
    const test::RunResult r =
        run_wrapped({"strace", "-c", "-o", dir.file("strace.txt")}, program, dir);
    if (r.exit_code != 0) fail(program + " under strace ended with " + std::to_string(r.exit_code));
    return counted(dir.read("strace.txt"), program);
  };
  auto row = [&](const std::string& what, const std::vector<double>& per, int decimals,
                 const std::string& target, double bound) {
    const double ratio = per[kVornak] / per[kMinimal];
    t.add({what, has_before() ? fixed(per[kBefore], decimals) : "-", fixed(per[kVornak], decimals),
           fixed(per[kMinimal], decimals), fixed(ratio, 2), target,
           bound > 0 ? verdict(ratio <= bound) : ""});
  };
  for (const std::string& answer : {std::string(kShortAnswer), std::string(kLongAnswer)}) {
    std::vector<double> per(3, 0);
    for (Contender c : contenders()) {
      long counts[2] = {0, 0};
      for (int s = 0; s < 2; ++s) {
        TempDir dir;
        make_board(dir, s == 0 ? small : large, 3, answer);
        counts[s] = traced(path_of(c), dir);
      }
      per[c] = static_cast<double>(counts[1] - counts[0]) / static_cast<double>(large - small);
    }
    row("per question, " + std::to_string(answer.size()) + "-character answers", per, 3,
        "<= 1.05 x minimal", 1.05);
  }
  {
    std::vector<double> start(3, 0);
    TempDir dir;
    make_board(dir, 1, 3, "yes");
    for (Contender c : contenders()) start[c] = static_cast<double>(traced(path_of(c), dir));
    row("start-up and end, one question", start, 0, "-", 0);
  }

  auto key_calls = [&](std::size_t keys) {
    TempDir dir;
    make_board(dir, 1, 3, "yes");
    test::RunOptions options;
    options.directory = dir.path();
    options.wrapper = {"strace", "-c", "-o", dir.file("strace.txt")};
    options.program = paths_.vornak;
    options.arguments = {"John", "Smith"};
    options.env = kUnderStrace;
    options.env.insert({{"LC_ALL", "C"}, {"TERM", "ansi"}});
    PtyRun pty(options, kRows, kColumns);
    if (!settle(pty, [](PtyRun& p) { return p.row_text(23) == "[Paused]"; }))
      fail("under strace: no pause");
    const WireCost cost{.utf8 = false, .owned_rows = 24, .window_rows = 24};
    KeyByKey typing(pty, cost, false);
    typing.press("x");
    for (std::size_t k = 0; k < keys; ++k)
      typing.press(std::string(1, static_cast<char>('a' + k % 26)));
    typing.press("\r", true);
    return counted(dir.read("strace.txt"), paths_.vornak);
  };
  const double per_key = static_cast<double>(key_calls(40) - key_calls(10)) / 30.0;
  t.add({"per typed key, pseudo-terminal", "-", fixed(per_key, 2), "-", "-", "<= 3",
         verdict(per_key <= 3)});
  t.print(std::cout);
}

// Instructions, counted by callgrind: deterministic where times are not. Per question, the
// growth from a board of 10 questions to one of 2,010 (n lines of text, as in the time per
// question); start-up, a whole run of one question.
void Bench::instructions() {
  auto counted = [&](const std::string& program, const TempDir& dir) -> long long {
    const test::RunResult r =
        run_wrapped({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"}, program,
                    dir, dir.file("callgrind.txt"));
    const std::string report = dir.read("callgrind.txt");
    const auto at = report.find("Collected : ");
    if (r.exit_code != 0 || at == std::string::npos) return -1;
    return std::stoll(report.substr(at + 12));
  };
  {
    TempDir probe;
    make_board(probe, 1, 1, "yes");
    if (counted(paths_.minimal, probe) < 0) {
      std::cout << "## Instructions, counted by callgrind\n\nNot measured: valgrind is "
                   "missing or cannot run the programs here.\n\n";
      return;
    }
  }
  const long small = 10, large = smoke_ ? 110 : 2010;
  std::cout << "## Instructions, counted by callgrind\n\n"
            << "Per question: the growth from a board of " << small << " questions to one of "
            << grouped(large) << " (n questions and n lines of text, as above). Start-up: a "
            << "whole run of one question. The same on every machine, load or none.\n\n";
  Table t({"run", "before", "vornak", "minimal C", "ratio", "ratio before"});
  auto row = [&](const std::string& what, const std::vector<double>& v) {
    t.add({what, has_before() ? grouped(static_cast<long long>(v[kBefore])) : "-",
           grouped(static_cast<long long>(v[kVornak])),
           grouped(static_cast<long long>(v[kMinimal])), fixed(v[kVornak] / v[kMinimal], 2),
           has_before() ? fixed(v[kBefore] / v[kMinimal], 2) : "-"});
  };
  for (const std::string& answer : {std::string(kShortAnswer), std::string(kLongAnswer)}) {
    TempDir little, big;
    make_board(little, small, small, answer);
    make_board(big, large, large, answer);
    std::vector<double> per(3, 0);
    for (Contender c : contenders())
      per[c] = static_cast<double>(counted(path_of(c), big) - counted(path_of(c), little)) /
               static_cast<double>(large - small);
    row("per question, " + std::to_string(answer.size()) + "-character answers", per);
  }
  TempDir one;
  make_board(one, 1, 3, "yes");
  std::vector<double> start(3, 0);
  for (Contender c : contenders()) start[c] = static_cast<double>(counted(path_of(c), one));
  row("start-up and end, one question", start);
  t.print(std::cout);
}

test::RunOptions Bench::wire_options(const TempDir& dir) const {
  test::RunOptions options;
  options.directory = dir.path();
  options.program = paths_.vornak;
  options.arguments = {"John", "Smith"};
  options.env = {{"LC_ALL", "C"}, {"TERM", "ansi"}};
  return options;
}

std::string Bench::redirected_output(const TempDir& dir) {
  run(paths_.vornak, dir, dir.file("redirected"));
  return dir.read("redirected");
}

// The welcome screen, up to the pause.
WireCase Bench::wire_welcome(const WireCost& cost, bool trace) {
  TempDir dir;
  make_board(dir, 3, 3, "yes");
  WireCase welcome;
  welcome.redirected = redirected_output(dir).find("[Paused]\r\n") + 10;
  PtyRun pty(wire_options(dir), kRows, kColumns);
  welcome.step = KeyByKey(pty, cost, trace).welcome();
  if (welcome.step.bytes == 0) fail("on the terminal: no pause");
  return welcome;
}

// A whole run whose text scrolls the window all the time, answers typed.
WireCase Bench::wire_scrolling(const WireCost& cost, bool trace, long text_lines) {
  TempDir dir;
  make_board(dir, 3, text_lines, "yes");
  WireCase scrolling;
  scrolling.redirected = redirected_output(dir).size();
  PtyRun pty(wire_options(dir), kRows, kColumns);
  KeyByKey keys(pty, cost, trace);
  scrolling.step = keys.welcome();
  scrolling.step += keys.press("x");
  for (int n = 0; n < 3; ++n) {
    for (const std::string& key : typed_keys("yes")) scrolling.step += keys.press(key);
    scrolling.step += keys.press("\r", n == 2);
  }
  if (!has_text(pty, "Thank you for using Vornak!!") || pty.wait_exit(kExitTimeout) != 0)
    fail("on the terminal: the scrolling run did not end as it should");
  return scrolling;
}

// Many questions: each answer, and each question after it, scrolls the window.
WireQuestions Bench::wire_questions(const WireCost& cost, bool trace, long count) {
  TempDir dir;
  make_board(dir, count, 3, "yes");
  WireQuestions questions;
  questions.whole.redirected = redirected_output(dir).size();
  PtyRun pty(wire_options(dir), kRows, kColumns);
  KeyByKey keys(pty, cost, trace);
  questions.whole.step = keys.welcome();
  questions.whole.step += keys.press("x");
  for (long n = 1; n <= count; ++n) {
    Step answer;
    for (const std::string& key : typed_keys("yes")) answer += keys.press(key);
    answer += keys.press("\r", n == count);
    questions.whole.step += answer;
    // From the second question to the one before the last: the window scrolls for each.
    if (n >= 2 && n < count) {
      questions.steady += answer;
      ++questions.steady_count;
    }
  }
  if (!has_text(pty, "Thank you for using Vornak!!") || pty.wait_exit(kExitTimeout) != 0)
    fail("on the terminal: the run of many questions did not end as it should");
  return questions;
}

// The answer typed with a few edits.
WireTyping Bench::wire_typing(const WireCost& cost, bool trace, const std::string& answer) {
  TempDir dir;
  make_board(dir, 1, 3, "yes");
  PtyRun pty(wire_options(dir), kRows, kColumns);
  KeyByKey keys(pty, cost, trace);
  keys.welcome();
  keys.press("x");
  WireTyping t;
  const std::string left = "\x1b[D", backspace = "\x7f", ins = "\x1b[2~", end = "\x1b[F";
  auto edit = [&](const std::string& key, int times = 1) {
    for (int n = 0; n < times; ++n) {
      t.typing += keys.press(key);
      ++t.edit_keys;
    }
  };
  // A character typed at the end of the line in overwrite mode.
  auto text = [&](const std::string& s) {
    for (const std::string& key : typed_keys(s)) {
      const Step step = keys.press(key);
      t.typing += step;
      t.plain += step;
      t.plain_max = std::max(t.plain_max, step.bytes);
      ++t.plain_keys;
    }
  };
  text("The quick brown fox jumps over the lazzy");
  edit(backspace, 3);  // the typo mended
  text("zy dog");
  edit(left, 3);
  edit("D");  // over the old letter
  edit(end);
  text(" near the bank");
  edit(left, 4);
  edit(ins);
  for (const std::string& key : typed_keys("old ")) edit(key);  // inserted
  edit(end);                                                    // End leaves insert mode
  const std::string line = pty.row_text(pty.cursor().first);
  if (line != " " + answer) fail("on the terminal: the answer reads \"" + line + "\"");
  return t;
}

void Bench::wire() {
  const WireCost cost{.utf8 = false, .owned_rows = 24, .window_rows = 24};
  const bool trace = std::getenv("BENCH_TRACE") != nullptr;
  const long text_lines = smoke_ ? 50 : 1000;
  const long question_count = smoke_ ? 4 : 100;
  const std::string answer = "The quick brown fox jumps over the lazy Dog near the old bank";
  const WireCase welcome = wire_welcome(cost, trace);
  const WireCase scrolling = wire_scrolling(cost, trace, text_lines);
  const WireQuestions questions = wire_questions(cost, trace, question_count);
  const WireTyping typed = wire_typing(cost, trace, answer);

  std::cout << "## The wire: bytes to an 80x25 terminal (pseudo-terminal, LC_ALL=C)\n\n"
            << "Against the bytes the same run writes with redirected output (the text "
            << "itself), and against a lower bound computed from the screens (bench/"
            << "wire_bound.h: the cells that change, the cursor moves and colour changes "
            << "they need). A caller at 2,400 bit/s receives 240 bytes a second. The bound from "
            << "a terminal not known (the welcome screen) counts the modes the run sets at its "
            << "start, automatic wrap off and the cursor hidden, and brings rows 1-24 to the "
            << "screen, drawn or erased first; row 25 is the host's until the program writes "
            << "it, so an erase may not reach it. A scrolling region, where the terminal has "
            << "rows below the window, is set once and given back at the end.\n\n";
  Table t({"run", "terminal bytes", "redirected bytes", "ratio", "lower bound", "ratio",
           "caller waits", "target", ""});
  auto add = [&t](const std::string& what, const Step& s, std::size_t redirected,
                  const std::string& target, bool met) {
    t.add({what, grouped(static_cast<long long>(s.bytes)),
           grouped(static_cast<long long>(redirected)),
           fixed(static_cast<double>(s.bytes) / static_cast<double>(redirected), 2),
           grouped(static_cast<long long>(s.bound)),
           fixed(static_cast<double>(s.bytes) / static_cast<double>(s.bound), 2),
           fixed(static_cast<double>(s.bytes) / kBytesPerSecondAt2400, 2) + " s", target,
           verdict(met)});
  };
  add("welcome screen, up to the pause", welcome.step, welcome.redirected, "<= 90 bytes",
      welcome.step.bytes <= 90);
  const double scrolling_ratio =
      static_cast<double>(scrolling.step.bytes) / static_cast<double>(scrolling.redirected);
  add("whole run, " + grouped(text_lines) + "-line text, 3 questions", scrolling.step,
      scrolling.redirected, "<= 1.25 x redirected", scrolling_ratio <= 1.25);
  add("whole run, " + grouped(question_count) + " questions", questions.whole.step,
      questions.whole.redirected, "-", true);
  if (questions.steady_count > 0) {
    const auto n = static_cast<std::size_t>(questions.steady_count);
    const Step one{questions.steady.bytes / n, questions.steady.bound / n};
    // Redirected, the same question is its text and CR LF, the blank of the prompt, the answer
    // and CR LF.
    std::size_t one_redirected = 0;
    for (long k = 2; k < question_count; ++k) one_redirected += question(k).size() + 2 + 1 + 3 + 2;
    one_redirected /= n;
    add("one question: its text, a 3-letter answer, Enter", one, one_redirected,
        "<= 1.1 x lower bound",
        static_cast<double>(one.bytes) <= 1.1 * static_cast<double>(one.bound));
  }
  add(std::to_string(answer.size()) + "-character answer with " + std::to_string(typed.edit_keys) +
          " edit keys",
      typed.typing, answer.size(), "-", true);
  add(std::to_string(typed.plain_keys) + " plain typed characters", typed.plain, typed.plain_keys,
      "1 byte each", typed.plain_max == 1);
  t.print(std::cout);
}

// ---- a board shared between machines ----

// Runs of the program at once, the even ones in `a` and the odd ones in `b` (one board through
// two mounts), each on the board's input: all are started, then let go together, so that they
// finish together, their records meeting at the log's lock. The seconds from their release to
// the last one's end; `failed` counts the runs that did not end with exit code 0.
double last_exit(const std::string& program, const std::string& input, const std::string& a,
                 const std::string& b, int nodes, int& failed) {
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> runs;
  for (int n = 0; n < nodes; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      if (::read(go[0], &byte, 1) < 0) _exit(126);  // returns 0 when the pipe closes: all at once
      const int in = ::open(input.c_str(), O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
      if (chdir((n % 2 == 0 ? a : b).c_str()) != 0) _exit(126);
      const char* argv[] = {program.c_str(), "John", "Smith", nullptr};
      execv(program.c_str(), const_cast<char* const*>(argv));
      _exit(127);
    }
    if (pid > 0) runs.push_back(pid);
  }
  ::close(go[0]);
  const auto start = std::chrono::steady_clock::now();
  ::close(go[1]);
  for (const pid_t pid : runs) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  failed += nodes - static_cast<int>(runs.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The callers' records in a log: how many begin.
long records_in(const std::string& log) {
  long count = 0;
  for (std::size_t at = log.find("Username "); at != std::string::npos;
       at = log.find("Username ", at + 1))
    ++count;
  return count;
}

// On the two client mounts of one volume that bench/shared_bench.sh brings up: each program in a
// board directory of its own on the volume, taken in turn with the others as on the disk.
void Bench::shared() {
  const char* mounts = std::getenv("BENCH_SHARED_MOUNTS");
  const std::string both = mounts ? mounts : "";
  const std::size_t colon = both.find(':');
  if (colon == std::string::npos) {
    std::cout << "## A board shared between machines\n\nNot measured: no shared volume "
                 "(bench/shared_bench.sh brings one up and runs this part on it).\n\n";
    return;
  }
  const std::string mount_a = both.substr(0, colon), mount_b = both.substr(colon + 1);
  const char* label = std::getenv("BENCH_SHARED_LABEL");
  const double load = load_average();
  const long few = 10, small = 100, large = smoke_ ? 200 : 5100;
  const int nodes = 16;

  // Each program's boards, made through mount A: a caller at 10 questions, and the boards of the
  // growth; the same board directory through mount B for the nodes on the other machine.
  struct Boards {
    std::unique_ptr<TempDir> few, fresh, small, large;
    std::string few_via_b;
  };
  std::vector<Boards> boards(3);
  for (Contender c : contenders()) {
    Boards& b = boards[c];
    b.few = std::make_unique<TempDir>(mount_a);
    b.fresh = std::make_unique<TempDir>(mount_a);
    b.small = std::make_unique<TempDir>(mount_a);
    b.large = std::make_unique<TempDir>(mount_a);
    make_board(*b.few, few, 3, kShortAnswer);
    make_board(*b.fresh, few, 3, kShortAnswer);
    make_board(*b.small, small, 3, kShortAnswer);
    make_board(*b.large, large, 3, kShortAnswer);
    b.few_via_b = mount_b + b.few->path().substr(mount_a.size());
    // The log holding records, as after a board's first caller.
    for (const TempDir* board : {b.few.get(), b.small.get(), b.large.get()})
      run(path_of(c), *board, "/dev/null");
  }

  const int repeats = smoke_ ? 1 : 20;
  const auto with_log = in_turn(repeats, [&](Contender c) {
    return run(path_of(c), *boards[c].few, "/dev/null", true).seconds;
  });
  const auto without_log = in_turn(
      repeats, [&](Contender c) { return run(path_of(c), *boards[c].fresh, "/dev/null").seconds; });
  // A few a round: one pair of runs is too few on a volume whose round trips the load stretches.
  const int growth_repeats = smoke_ ? 1 : 3;
  const auto per_question = in_turn(growth_repeats, [&](Contender c) {
    const Measured a = run(path_of(c), *boards[c].small, "/dev/null", true);
    const Measured b = run(path_of(c), *boards[c].large, "/dev/null", true);
    return (b.seconds - a.seconds) / static_cast<double>(large - small);
  });
  // The log as the volume stores it: read through a mount, its end may still be the one that
  // mount's cache last saw.
  const char* stored = std::getenv("BENCH_SHARED_STORED");
  auto stored_log = [&](Contender c) {
    if (!stored || !*stored) return boards[c].few->read("NEWUSER.DAT");
    const std::string path = boards[c].few->file("NEWUSER.DAT");
    std::ifstream in(stored + path.substr(mount_a.size()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<long> records_before(3, 0);
  for (Contender c : contenders()) records_before[c] = records_in(stored_log(c));
  std::vector<int> together_runs(3, 0);
  const auto together = in_turn(smoke_ ? 1 : 3, [&](Contender c) {
    int failed = 0;
    const double seconds = last_exit(path_of(c), boards[c].few->file("input"),
                                     boards[c].few->path(), boards[c].few_via_b, nodes, failed);
    if (failed > 0) fail(path_of(c) + ": " + std::to_string(failed) + " of 16 nodes failed");
    together_runs[c] += nodes;
    return seconds;
  });
  // Every node's record reached the log. The minimal program trusts the engine's append mode
  // (an O_APPEND write under the lock), which some engines place where the client last saw the
  // end: what it lost is told beside its figures, not counted as the door's failure.
  std::string minimal_lost;
  for (Contender c : contenders()) {
    const long added = records_in(stored_log(c)) - records_before[c];
    if (added == together_runs[c]) continue;
    const std::string what = std::to_string(added) + " records in the log from " +
                             std::to_string(together_runs[c]) + " nodes finishing together";
    if (c == kMinimal)
      minimal_lost = "The minimal program's nodes finishing together left " + what +
                     ": its appends landed on one another's.\n\n";
    else
      fail(path_of(c) + ": " + what);
  }
  std::vector<long> calls(3, 0);
  for (Contender c : contenders()) {
    const TempDir& dir = *boards[c].few;
    const test::RunResult r = run_wrapped({"strace", "-f", "-c", "-o", dir.file("strace.txt")},
                                          path_of(c), dir, {}, true);
    calls[c] = r.exit_code == 0 ? system_calls(dir.read("strace.txt")) : -1;
    if (calls[c] < 0) fail("strace -c counted nothing for " + path_of(c));
  }

  std::cout << "## A board shared between machines: "
            << (label && *label ? label : "a network file system") << "\n\n"
            << rounds_ << " rounds taken in turn (A B B A), each program in a board directory of "
            << "its own on the volume, reached through the first mount; the figure is the median "
            << "of the rounds' ratios to the minimal program on the same mount, with the lowest "
            << "and highest round in brackets. A caller: " << 2 * repeats << " runs a round of a "
            << "board of " << few << " questions and 3 lines of text, streams redirected, the log "
            << "holding records (as after a board's first caller), and again with no log yet. "
            << "Per question: the growth from " << small << " questions to " << grouped(large)
            << ", " << 2 * growth_repeats << " runs of each a round. " << nodes
            << " nodes: " << nodes / 2
            << " callers through each mount of the volume on one board, let go at "
            << "once, until the last one ends. System calls: one run of the caller of " << few
            << " questions, counted by strace -f -c. " << load_note(load) << "\n\n";
  Table t({"figure", "before", "vornak", "minimal C", "ratio", "ratio before", "target", ""});
  auto row = [&](const std::string& what, const std::vector<std::vector<double>>& values,
                 double scale, int decimals, const std::string& unit, double target) {
    auto shown = [&](Contender c) {
      return has_before() || c != kBefore
                 ? fixed(spread_of(values[c]).median * scale, decimals) + unit
                 : std::string("-");
    };
    const Spread ratio = spread_of(ratios(values, kVornak));
    t.add({what, shown(kBefore), shown(kVornak), shown(kMinimal), with_spread(ratio, 2),
           has_before() ? with_spread(spread_of(ratios(values, kBefore)), 2) : "-",
           target > 0 ? "<= " + fixed(target, 2) : "-",
           target > 0 ? verdict(ratio.median <= target) : ""});
  };
  row("a caller, " + std::to_string(few) + " questions, the log holding records", with_log, 1e6, 0,
      " us", 1.2);
  row("the same, no log yet", without_log, 1e6, 0, " us", 1.2);
  row("per question, the growth from " + grouped(small) + " to " + grouped(large) + " questions",
      per_question, 1e6, 3, " us", 1.1);
  row(std::to_string(nodes) + " nodes on two mounts finishing together: the last exit", together,
      1e6, 0, " us", 0);
  auto count = [&](Contender c) {
    return has_before() || c != kBefore ? std::to_string(calls[c]) : std::string("-");
  };
  t.add({"system calls, a caller of " + std::to_string(few) + " questions, the log holding records",
         count(kBefore), count(kVornak), count(kMinimal),
         fixed(static_cast<double>(calls[kVornak]) / static_cast<double>(calls[kMinimal]), 2),
         has_before()
             ? fixed(static_cast<double>(calls[kBefore]) / static_cast<double>(calls[kMinimal]), 2)
             : "-",
         "-", ""});
  t.print(std::cout);
  std::cout << minimal_lost;
  std::vector<double> minimal_us;
  for (double v : with_log[kMinimal]) minimal_us.push_back(v * 1e6);
  std::cout << drift_note(minimal_us, "time for a caller of " + std::to_string(few) +
                                          " questions on the volume, in microseconds");
}

}  // namespace
}  // namespace vornak::bench

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<std::string> parts;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--smoke") == 0)
      smoke = true;
    else
      parts.push_back(argv[a]);
  }
  auto wanted = [&parts](const std::string& part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  try {
    vornak::bench::Bench bench(smoke);
    bench.machine();
    if (wanted("startup")) bench.startup();
    if (wanted("sync")) bench.sync();
    if (wanted("scale")) bench.scale();
    if (wanted("calls")) bench.calls();
    if (wanted("instructions")) bench.instructions();
    if (wanted("wire")) bench.wire();
    // All the parts are those of the disk, unless a shared volume is named.
    if (std::find(parts.begin(), parts.end(), "shared") != parts.end() ||
        (parts.empty() && std::getenv("BENCH_SHARED_MOUNTS")))
      bench.shared();
    return bench.failures() == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "door_bench: " << e.what() << "\n";
    return 1;
  }
}
