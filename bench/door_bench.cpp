// door_bench: whole door runs of the built program, side by side with a minimal C program, at
// growing sizes, and on a pseudo-terminal; prints a table of ratios. Absolute times on a
// shared machine are noise, so every figure that matters is a ratio of runs made in turn.
//
//   door_bench [--smoke] [startup] [sync] [scale] [calls] [wire]
//
// The parts named, or all of them. --smoke: one quick pass on tiny inputs (for the test
// suite). Exits non-zero when a run fails or writes what it should not. With BENCH_TRACE set
// in the environment, every drawing on the terminal is shown on standard error, its bytes and
// its lower bound. BENCH_VORNAK names another build of the program to measure (an older one,
// for a before-and-after table).
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/wire_bound.h"
#include "platform/file_system.h"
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

struct Paths {
  std::string vornak = program_to_measure();
  std::string minimal = BENCH_MINIMAL;
  std::string measure = BENCH_MEASURE;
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

class Bench {
 public:
  explicit Bench(bool smoke) : smoke_(smoke) {}
  void machine();
  void startup();
  void sync();
  void scale();
  void calls();
  void wire();
  int failures() const { return failures_; }

 private:
  Measured run(const std::string& program, const TempDir& dir, const std::string& output) {
    dir.remove("NEWUSER.DAT");
    Measured m = run_measured(paths_.measure, program, dir, dir.file("input"), output);
    if (m.exit_code != 0) fail(program + " ended with exit code " + std::to_string(m.exit_code));
    return m;
  }
  void fail(const std::string& what) {
    std::cerr << "door_bench: " << what << "\n";
    ++failures_;
  }

  bool smoke_;
  Paths paths_;
  int failures_ = 0;
};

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

void Bench::machine() {
  utsname system{};
  uname(&system);
  std::cout << "Machine: " << first_line_of("/proc/cpuinfo", "model name") << ", "
            << sysconf(_SC_NPROCESSORS_ONLN) << " cores; " << system.sysname << " "
            << system.release << "; compiler " << __VERSION__ << "\n\n";
}

// A whole short door run, three questions, both streams redirected.
void Bench::startup() {
  TempDir dir;
  make_board(dir, 3, 3, "yes");

  // The comparison holds only if both write the same bytes.
  run(paths_.vornak, dir, dir.file("out.vornak"));
  const std::string vornak_log = dir.read("NEWUSER.DAT");
  run(paths_.minimal, dir, dir.file("out.minimal"));
  const std::string minimal_log = dir.read("NEWUSER.DAT");
  if (dir.read("out.vornak") != dir.read("out.minimal"))
    fail("the minimal program's output differs from vornak's");
  auto without_date = [](std::string log) {
    const auto at = log.find("Date/Time ");
    if (at != std::string::npos) log.erase(at, log.find('\n', at) - at);
    return log;
  };
  if (without_date(vornak_log) != without_date(minimal_log))
    fail("the minimal program's answer log differs from vornak's");

  const int runs = smoke_ ? 3 : 400;
  const int warm_up = smoke_ ? 0 : 20;
  std::vector<double> time_v, time_c, rss_v, rss_c;
  for (int n = 0; n < warm_up + runs; ++n) {
    const Measured v = run(paths_.vornak, dir, "/dev/null");
    const Measured c = run(paths_.minimal, dir, "/dev/null");
    if (n < warm_up) continue;
    time_v.push_back(v.seconds);
    time_c.push_back(c.seconds);
    rss_v.push_back(static_cast<double>(v.max_rss_kb));
    rss_c.push_back(static_cast<double>(c.max_rss_kb));
  }
  const double tv = median(time_v), tc = median(time_c);
  const double mv = median(rss_v), mc = median(rss_c);
  std::cout << "## Start-up: a door run of 3 questions, streams redirected\n\n"
            << "Median of " << runs << " runs of each, taken in turn; the minimal C program "
            << "(bench/minimal_door.c) reads the same input and writes the same bytes.\n\n";
  Table t({"measure", "vornak", "minimal C", "ratio", "target", ""});
  t.add({"wall time", fixed(tv * 1e6, 0) + " us", fixed(tc * 1e6, 0) + " us", fixed(tv / tc, 2),
         "<= 1.25", verdict(tv / tc <= 1.25)});
  t.add({"peak memory", grouped(static_cast<long long>(mv)) + " KiB",
         grouped(static_cast<long long>(mc)) + " KiB", fixed(mv / mc, 2), "<= 2",
         verdict(mv / mc <= 2.0)});
  t.print(std::cout);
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
  std::vector<double> door, plain, synced;
  for (int n = 0; n < runs; ++n) {
    door.push_back(run(paths_.vornak, dir, "/dev/null").seconds);
    plain.push_back(timed_append(fs, dir.file("LOG.DAT"), record, false));
    synced.push_back(timed_append(fs, dir.file("LOG.DAT"), record, true));
  }
  const double d = median(door), p = median(plain), s = median(synced);
  auto share = [d](double t) { return fixed(100.0 * t / d, 1) + " %"; };
  auto us = [](double t) { return fixed(t * 1e6, 0) + " us"; };

  std::cout << "## The answer log's sync: one fsync per caller\n\n"
            << "Median of " << runs << " of each, taken in turn, in a temporary directory on "
            << "the machine's disk. The record (" << grouped(static_cast<long long>(record.size()))
            << " bytes, 20 answers of 120 characters) is written at the close under the log's "
            << "lock and synced before the lock is let go; eight nodes closing at the same "
            << "moment wait for each other's syncs, the last about eight.\n\n";
  Table t({"step", "median", "90th percentile", "of a door run"});
  t.add({"whole door run, 20 questions, streams redirected", us(d), us(percentile_90(door)),
         "100 %"});
  t.add({"the record's append under the lock, not synced", us(p), us(percentile_90(plain)),
         share(p)});
  t.add({"the same, synced (what the door does)", us(s), us(percentile_90(synced)), share(s)});
  t.add({"the sync alone", us(s - p), "-", share(s - p)});
  t.add({"eight nodes closing at once: the last one's wait", us(8 * s), "-", share(8 * s)});
  t.print(std::cout);
}

// Door runs whose question file and strings file have n lines each, answers on standard input.
void Bench::scale() {
  const std::vector<long> sizes =
      smoke_ ? std::vector<long>{10, 100} : std::vector<long>{10, 1000, 100000, 1000000};
  struct Row {
    long n;
    double vornak, minimal;
    long rss_v, rss_c;
  };
  std::cout << "## Scale: n questions and n lines of text, n answers on standard input\n\n"
            << "Median of 21 runs (n <= 1,000), 5 (100,000) or 3 (1,000,000). The time per "
            << "question is the growth from the size before, so that the start-up does not "
            << "count; linear time keeps it flat. The ratio per question is vornak's time per "
            << "question over the minimal program's (target <= 3).\n\n";
  for (const std::string& answer : {std::string(kShortAnswer), std::string(kLongAnswer)}) {
    std::vector<Row> rows;
    for (long n : sizes) {
      TempDir dir;
      make_board(dir, n, n, answer);
      const int runs = smoke_ ? 1 : (n <= 1000 ? 21 : (n <= 100000 ? 5 : 3));
      std::vector<double> tv, tc, mv, mc;
      for (int k = 0; k < runs; ++k) {
        const Measured v = run(paths_.vornak, dir, "/dev/null");
        const Measured c = run(paths_.minimal, dir, "/dev/null");
        tv.push_back(v.seconds);
        tc.push_back(c.seconds);
        mv.push_back(static_cast<double>(v.max_rss_kb));
        mc.push_back(static_cast<double>(c.max_rss_kb));
      }
      rows.push_back({n, median(tv), median(tc), static_cast<long>(median(mv)),
                      static_cast<long>(median(mc))});
    }

    std::cout << "### Answers of " << answer.size() << " characters\n\n";
    Table t({"n", "vornak time", "us per question", "vornak peak memory", "memory / at n=10",
             "minimal C time", "us per question", "ratio per question", "minimal C memory"});
    bool ratios_met = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      std::string per_v = "-", per_c = "-", ratio = "-";
      if (i > 0) {
        const double questions = static_cast<double>(r.n - rows[i - 1].n);
        const double v = (r.vornak - rows[i - 1].vornak) / questions;
        const double c = (r.minimal - rows[i - 1].minimal) / questions;
        per_v = fixed(v * 1e6, 3);
        per_c = fixed(c * 1e6, 3);
        ratio = fixed(v / c, 2);
        if (r.n >= 100000) ratios_met = ratios_met && v / c <= 3.0;
      }
      t.add({grouped(r.n), fixed(r.vornak * 1e3, 2) + " ms", per_v, grouped(r.rss_v) + " KiB",
             fixed(static_cast<double>(r.rss_v) / static_cast<double>(rows[0].rss_v), 3),
             fixed(r.minimal * 1e3, 2) + " ms", per_c, ratio, grouped(r.rss_c) + " KiB"});
    }
    t.print(std::cout);
    const double growth =
        static_cast<double>(rows.back().rss_v) / static_cast<double>(rows.front().rss_v);
    std::cout << "Time per question at 100,000 and more: " << verdict(ratios_met)
              << ". Peak memory at n=" << grouped(rows.back().n) << " is " << fixed(growth, 3)
              << " times that at n=10 (target <= 1.05: " << verdict(growth <= 1.05) << ").\n\n";
  }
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

// System calls per question with redirected streams, and per typed key on a terminal: the
// growth between two sizes of run, so that the start-up does not count.
void Bench::calls() {
  std::cout << "## System calls, counted by strace -c\n\n"
            << "Per question: the growth in calls from a run of " << (smoke_ ? 10 : 1000)
            << " questions to one of " << (smoke_ ? 20 : 6000)
            << ", streams redirected (3 lines of text). Per key: the growth from an answer of "
            << "10 typed characters to one of 40 on a pseudo-terminal, each key drawn before "
            << "the next is typed.\n\n";
  Table t({"run", "vornak", "minimal C", "target", ""});
  auto counted = [this](const std::string& strace_output, const std::string& program) {
    const long calls = system_calls(strace_output);
    if (calls < 0) fail("strace -c counted nothing for " + program);
    return calls;
  };
  const long small = smoke_ ? 10 : 1000, large = smoke_ ? 20 : 6000;
  auto traced = [&](const std::string& program, const TempDir& dir) {
    test::RunOptions options;
    options.directory = dir.path();
    options.wrapper = {"strace", "-c", "-o", dir.file("strace.txt")};
    options.env = kUnderStrace;
    options.program = program;
    options.arguments = {"John", "Smith"};
    options.timeout = std::chrono::minutes(10);
    std::ifstream input(dir.file("input"), std::ios::binary);
    std::stringstream typed;
    typed << input.rdbuf();
    dir.remove("NEWUSER.DAT");
    const test::RunResult r = test::run_redirected(options, typed.str());
    if (r.exit_code != 0) fail(program + " under strace ended with " + std::to_string(r.exit_code));
    return counted(dir.read("strace.txt"), program);
  };
  for (const std::string& answer : {std::string(kShortAnswer), std::string(kLongAnswer)}) {
    double per[2] = {0, 0};
    const std::string programs[2] = {paths_.vornak, paths_.minimal};
    for (int p = 0; p < 2; ++p) {
      long counts[2] = {0, 0};
      for (int s = 0; s < 2; ++s) {
        TempDir dir;
        make_board(dir, s == 0 ? small : large, 3, answer);
        counts[s] = traced(programs[p], dir);
      }
      per[p] = static_cast<double>(counts[1] - counts[0]) / static_cast<double>(large - small);
    }
    t.add({"per question, " + std::to_string(answer.size()) + "-character answers",
           fixed(per[0], 2), fixed(per[1], 2), "<= 1.2", verdict(per[0] <= 1.2)});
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
  t.add({"per typed key, pseudo-terminal", fixed(per_key, 2), "-", "<= 3", verdict(per_key <= 3)});
  t.print(std::cout);
}

void Bench::wire() {
  const WireCost cost{.utf8 = false, .owned_rows = 24, .window_rows = 24};
  const bool trace = std::getenv("BENCH_TRACE") != nullptr;
  const long text_lines = smoke_ ? 50 : 1000;
  auto command = [&](const TempDir& dir) {
    test::RunOptions options;
    options.directory = dir.path();
    options.program = paths_.vornak;
    options.arguments = {"John", "Smith"};
    options.env = {{"LC_ALL", "C"}, {"TERM", "ansi"}};
    return options;
  };
  auto redirected_output = [&](const TempDir& dir) {
    run(paths_.vornak, dir, dir.file("redirected"));
    return dir.read("redirected");
  };
  auto typed = [](const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    return keys;
  };

  // The welcome screen, up to the pause.
  Step welcome;
  std::size_t welcome_redirected = 0;
  {
    TempDir dir;
    make_board(dir, 3, 3, "yes");
    welcome_redirected = redirected_output(dir).find("[Paused]\r\n") + 10;
    PtyRun pty(command(dir), kRows, kColumns);
    welcome = KeyByKey(pty, cost, trace).welcome();
    if (welcome.bytes == 0) fail("on the terminal: no pause");
  }

  // A whole run whose text scrolls the window all the time, answers typed.
  Step scrolling;
  std::size_t scrolling_redirected = 0;
  {
    TempDir dir;
    make_board(dir, 3, text_lines, "yes");
    scrolling_redirected = redirected_output(dir).size();
    PtyRun pty(command(dir), kRows, kColumns);
    KeyByKey keys(pty, cost, trace);
    scrolling = keys.welcome();
    scrolling += keys.press("x");
    for (int n = 0; n < 3; ++n) {
      for (const std::string& key : typed("yes")) scrolling += keys.press(key);
      scrolling += keys.press("\r", n == 2);
    }
    if (!has_text(pty, "Thank you for using Vornak!!") || pty.wait_exit(kExitTimeout) != 0)
      fail("on the terminal: the scrolling run did not end as it should");
  }

  // Many questions: each answer, and each question after it, scrolls the window.
  Step questions, per_question;
  long steady_questions = 0;
  std::size_t questions_redirected = 0;
  const long question_count = smoke_ ? 4 : 100;
  {
    TempDir dir;
    make_board(dir, question_count, 3, "yes");
    questions_redirected = redirected_output(dir).size();
    PtyRun pty(command(dir), kRows, kColumns);
    KeyByKey keys(pty, cost, trace);
    questions = keys.welcome();
    questions += keys.press("x");
    for (long n = 1; n <= question_count; ++n) {
      Step answer;
      for (const std::string& key : typed("yes")) answer += keys.press(key);
      answer += keys.press("\r", n == question_count);
      questions += answer;
      // From the second question to the one before the last: the window scrolls for each.
      if (n >= 2 && n < question_count) {
        per_question += answer;
        ++steady_questions;
      }
    }
    if (!has_text(pty, "Thank you for using Vornak!!") || pty.wait_exit(kExitTimeout) != 0)
      fail("on the terminal: the run of many questions did not end as it should");
  }

  // A 60-character answer typed with a few edits.
  Step typing, plain;
  std::size_t plain_keys = 0, plain_max = 0, edit_keys = 0;
  const std::string answer = "The quick brown fox jumps over the lazy Dog near the old bank";
  {
    TempDir dir;
    make_board(dir, 1, 3, "yes");
    PtyRun pty(command(dir), kRows, kColumns);
    KeyByKey keys(pty, cost, trace);
    keys.welcome();
    keys.press("x");
    const std::string left = "\x1b[D", backspace = "\x7f", ins = "\x1b[2~", end = "\x1b[F";
    auto edit = [&](const std::string& key, int times = 1) {
      for (int n = 0; n < times; ++n) {
        typing += keys.press(key);
        ++edit_keys;
      }
    };
    // A character typed at the end of the line in overwrite mode.
    auto text = [&](const std::string& s) {
      for (const std::string& key : typed(s)) {
        const Step step = keys.press(key);
        typing += step;
        plain += step;
        plain_max = std::max(plain_max, step.bytes);
        ++plain_keys;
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
    for (const std::string& key : typed("old ")) edit(key);  // inserted
    edit(end);                                               // End leaves insert mode
    const std::string line = pty.row_text(pty.cursor().first);
    if (line != " " + answer) fail("on the terminal: the answer reads \"" + line + "\"");
  }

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
  add("welcome screen, up to the pause", welcome, welcome_redirected, "<= 80 bytes",
      welcome.bytes <= 80);
  const double scrolling_ratio =
      static_cast<double>(scrolling.bytes) / static_cast<double>(scrolling_redirected);
  add("whole run, " + grouped(text_lines) + "-line text, 3 questions", scrolling,
      scrolling_redirected, "<= 1.25 x redirected", scrolling_ratio <= 1.25);
  add("whole run, " + grouped(question_count) + " questions", questions, questions_redirected, "-",
      true);
  if (steady_questions > 0) {
    const auto n = static_cast<std::size_t>(steady_questions);
    const Step one{per_question.bytes / n, per_question.bound / n};
    // Redirected, the same question is its text and CR LF, the blank of the prompt, the answer
    // and CR LF.
    std::size_t one_redirected = 0;
    for (long k = 2; k < question_count; ++k) one_redirected += question(k).size() + 2 + 1 + 3 + 2;
    one_redirected /= n;
    add("one question: its text, a 3-letter answer, Enter", one, one_redirected,
        "<= 1.1 x lower bound",
        static_cast<double>(one.bytes) <= 1.1 * static_cast<double>(one.bound));
  }
  add(std::to_string(answer.size()) + "-character answer with " + std::to_string(edit_keys) +
          " edit keys",
      typing, answer.size(), "-", true);
  add(std::to_string(plain_keys) + " plain typed characters", plain, plain_keys, "1 byte each",
      plain_max == 1);
  t.print(std::cout);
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
    if (wanted("wire")) bench.wire();
    return bench.failures() == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "door_bench: " << e.what() << "\n";
    return 1;
  }
}
