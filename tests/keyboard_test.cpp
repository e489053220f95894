#include "services/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/signals.h"
#include "platform/terminal_display.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/record_lines.h"
#include "testing/scripted_signals.h"
#include "testing/string_streams.h"
#include "tests/support/printable.h"

namespace vornak {
namespace {

using Kind = ByteSource::Result::Kind;

// Keyboard input as a script: bytes, waits that run out, signals; then the end of the input.
// Every read is recorded with the limit it was asked to wait.
class ScriptedSource : public ByteSource {
 public:
  explicit ScriptedSource(ScriptedSignals& signals) : signals_(signals) {}

  ScriptedSource& bytes(const std::string& text) {
    for (char c : text) events_.push_back({Event::Byte, static_cast<unsigned char>(c)});
    return *this;
  }
  ScriptedSource& wait_runs_out() { return add(Event::Timeout); }
  ScriptedSource& break_signal() { return add(Event::Break); }
  ScriptedSource& hangup_signal() { return add(Event::Hangup); }

  Time now() override { return Time(); }
  Result read(std::optional<Time> deadline) override {
    const int timeout_ms =
        deadline
            ? static_cast<int>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now()).count())
            : -1;
    limits.push_back(timeout_ms);
    if (on_read) on_read();
    if (next_ >= events_.size()) return {Kind::End, 0};
    const Event& e = events_[next_++];
    switch (e.what) {
      case Event::Byte: return {Kind::Byte, e.byte};
      case Event::Timeout:
        EXPECT_GE(timeout_ms, 0) << "a wait without a limit cannot run out";
        return {Kind::Timeout, 0};
      case Event::Break: signals_.press_break(); return {Kind::Signal, 0};
      case Event::Hangup: signals_.hang_up(); return {Kind::Signal, 0};
    }
    return {Kind::End, 0};
  }
  void discard_pending() override { next_ = events_.size(); }

  bool used_up() const { return next_ == events_.size(); }

  std::vector<int> limits;
  std::function<void()> on_read;

 private:
  struct Event {
    enum What { Byte, Timeout, Break, Hangup } what;
    unsigned char byte = 0;
  };
  ScriptedSource& add(Event::What what) {
    events_.push_back({what, 0});
    return *this;
  }
  ScriptedSignals& signals_;
  std::vector<Event> events_;
  std::size_t next_ = 0;
};

// Keys by their bytes, where a letter follows them. Rubout (127) is what most terminals send
// for Backspace.
const std::string kLeft = "\x1d", kIns = "\x12", kBackspace = "\x08", kEsc = "\x1b";
const std::string kRubout = "\x7f", kCtrlG = "\x07", kCtrlT = "\x14";

std::string row_text(const Console& console, int row) {
  std::string text;
  for (int column = 1; column <= Frame::kColumns; ++column) {
    text += static_cast<char>(console.frame().at(row, column).ch);
  }
  return text;
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string padded(const std::string& text) {
  return text + std::string(Frame::kColumns - text.size(), ' ');
}

// Both streams redirected: the keyboard's bytes in, the output stream out.
struct Redirected {
  explicit Redirected(const std::string& input) : in(input) {}
  std::string output() {
    console.present();
    return out.text;
  }
  StringSource in;
  StringSink out;
  ScriptedSignals signals;
  Console console{out};
  Keyboard keyboard{in, false, console, signals};
};

// Typing on a terminal, shown on the screen model; `out` gets what the terminal is sent.
struct OnTerminal {
  OnTerminal() { console.CLEARSCREEN(); }
  StringSink out;
  TerminalDisplay display{out, TerminalOptions{}};
  ScriptedSignals signals;
  ScriptedSource in{signals};
  Console console{display};
  Keyboard keyboard{in, true, console, signals};
};

// A terminal's keys (UTF-8 ones with `utf8`), with standard output redirected.
struct TerminalKeysRedirectedOutput {
  explicit TerminalKeysRedirectedOutput(bool utf8 = false)
      : keyboard{in, true, console, signals, IdleLimit{}, utf8} {}
  std::string output() {
    console.present();
    return out.text;
  }
  ScriptedSignals signals;
  ScriptedSource in{signals};
  StringSink out;
  Console console{out};
  Keyboard keyboard;
};

TEST(PromptInput, ReturnsTheOneFieldOfTheLine) {
  struct Row {
    std::string typed;  // without its Enter
    std::string field;
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"   abc   ", "abc"},
      {"\"abc,def\"", "abc,def"},
      {"\"abc", "abc"},
      {"\"q t\"   ", "q t"},
      {"ab\"cd", "ab\"cd"},
      {"    ", ""},
      // Editing keys, one byte each.
      {"abd" + kLeft + kIns + "c", "abcd"},
      {"abx" + kBackspace + "c", "abc"},
      {"ab\x7f", "ab\x7f"},
      {"a\nb", "ab"},
      {"ab\x1c", "ab"},
      {"\"ab\x1c", "ab "},
      {"x,y" + kEsc + "z", "z"},
      {"ab\tc", "ab      c"},
  };
  for (const Row& row : rows) {
    Redirected r(row.typed + "\r");
    EXPECT_EQ(r.keyboard.PROMPTINPUT("? "), row.field) << testing::PrintToString(row.typed);
    EXPECT_TRUE(r.output().find("Redo from start") == std::string::npos)
        << testing::PrintToString(row.typed);
  }
}

TEST(PromptInput, RefusesALineOfMoreThanOneField) {
  for (const std::string typed : {"abc,def", "a,", "\"q\"x", "\"q\" ,"}) {
    Redirected r(typed + "\rok\r");
    EXPECT_EQ(r.keyboard.PROMPTINPUT(" "), "ok") << typed;
    EXPECT_EQ(r.output(), " " + typed + "\r\n\r\nRedo from start\r\n ok\r\n") << typed;
  }
}

TEST(PromptInput, AsksAgainForAFieldTheCheckRefuses) {
  struct Row {
    std::string typed;
    bool refused;
  };
  // The answer log's own lines as a whole field, and what merely resembles them.
  const Row rows[] = {
      {"Date/Time 01-01-2027/00:00:00", true},
      {"\"Date/Time 01-01-2027/00:00:00\"", true},
      {"   Date/Time 12-31-1999/23:59:59   ", true},
      {"<> End Of User Info <>", true},
      {"        <> End Of User Info <>", true},
      {"\"  <> End Of User Info <>  \"", true},
      {"Date/Time 01-01-2027/00:00", false},
      {"Date/Time tomorrow", false},
      {"date/time 01-01-2027/00:00:00", false},
      {"Date/Time 01-01-2027/00:00:00 x", false},
      {"Username ROOT ADMIN", false},
      {"I like BBSes Username ROOT ADMIN", false},
      {std::string(40, '-'), false},
      {"<> End Of User Info <> ok", false},
  };
  for (const Row& row : rows) {
    Redirected r(row.typed + "\rok\r");
    const std::string got(r.keyboard.PROMPTINPUT(" ", looks_like_record_line));
    EXPECT_EQ(got == "ok", row.refused) << row.typed;
    EXPECT_EQ(r.output().find("Redo from start") != std::string::npos, row.refused) << row.typed;
  }
}

TEST(PromptInput, RefusesThe256thCharacterWithABeep) {
  const std::string full(255, 'x');
  Redirected r(full + "xy\r");
  EXPECT_EQ(r.keyboard.PROMPTINPUT(" "), full);
  EXPECT_EQ(r.output(), " \a\a" + full + "\r\n");
}

// Redirected input whose bytes are all read ahead (as a pipe's are, a block at a time), or
// that gives none ahead, so that every byte is a key of its own. `at_run` is called each time
// the keyboard looks at what is ahead.
class ReadAheadSource : public ByteSource {
 public:
  ReadAheadSource(std::string text, bool ahead) : text_(std::move(text)), ahead_(ahead) {}
  Result read(std::optional<Time>) override {
    if (pos_ >= text_.size()) return {Kind::End, 0};
    return {Kind::Byte, static_cast<unsigned char>(text_[pos_++])};
  }
  Time now() override { return Time(); }
  void discard_pending() override {}
  bool ready() const override { return true; }
  std::string_view ahead() const override {
    if (at_run) at_run();
    return ahead_ ? std::string_view(text_).substr(pos_) : std::string_view();
  }
  void skip(std::size_t count) override { pos_ += count; }
  std::size_t taken() const { return pos_; }
  std::function<void()> at_run;

 private:
  std::string text_;
  bool ahead_;
  std::size_t pos_ = 0;
};

// What a keyboard made of lines, one PROMPTINPUT after another until one throws.
std::string lines_read(const std::string& input, bool ahead) {
  ReadAheadSource in(input, ahead);
  StringSink out;
  ScriptedSignals signals;
  Console console{out};
  Keyboard keyboard{in, false, console, signals};
  std::string seen;
  for (;;) {
    try {
      seen += "[" + std::string(keyboard.PROMPTINPUT("? ")) + "]";
    } catch (const BreakKey&) {
      seen += " break";
      break;
    } catch (const RuntimeError& e) {
      seen += " error " + std::to_string(static_cast<int>(e.code()));
      break;
    }
  }
  console.present();
  return seen + " labels " + std::to_string(keyboard.labels_shown()) + " taken " +
         std::to_string(in.taken()) + " out " + out.text;
}

TEST(PromptInput, TypeAheadTakenAsARunGivesWhatEachKeyWouldGive) {
  const std::string full(250, 'x');
  const std::vector<std::string> inputs = {
      "abc\r",
      "abc\rdef\r\r",  // a key that ends the line inside the run
      "ab\x03"
      "cd\r",               // the break key inside it
      "a,b\rok\r",          // a line of two fields, then one
      full + "abcdefgh\r",  // the line fills inside the run: the rest beeps
      full + "abcde" + kBackspace + "z\r",
      "abd" + kLeft + kIns + "c\rxy\r",  // insert mode, then typing in the middle
      "ab" + kLeft + kLeft + "XY\r",     // overwriting
      "ab" + kCtrlT + "cd\r",            // the label line shown by a key among typed ones
      "a\nb\x7f\xff\x01\x04"
      "c\r",  // bytes that type, and Ctrl-J that does not
      "ab\tc" + kCtrlG + "d\r",
      "abc",  // the input ends inside the line
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(lines_read(input, true), lines_read(input, false)) << testing::PrintToString(input);
  }
}

TEST(PromptInput, AHangupAmidTypeAheadEndsTheLineBeforeTheNextRun) {
  ReadAheadSource in("abc" + kLeft + "def\rmore\r", true);
  StringSink out;
  ScriptedSignals signals;
  Console console{out};
  Keyboard keyboard{in, false, console, signals};
  int runs = 0;
  // The caller goes once the first run has been typed.
  in.at_run = [&] {
    if (++runs == 2) signals.hang_up();
  };
  EXPECT_THROW(keyboard.PROMPTINPUT("? "), Hangup);
  EXPECT_EQ(in.taken(), 4u) << "the run before the hangup and the key after it, nothing more";
}

TEST(PromptInput, TheEndOfRedirectedInputIsError62) {
  for (const std::string input : {"", "abc"}) {
    Redirected r(input);
    try {
      r.keyboard.PROMPTINPUT("? ");
      ADD_FAILURE() << "no error for " << testing::PrintToString(input);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
    }
  }
  Redirected r("");
  EXPECT_THROW(r.keyboard.WAITKEY(), RuntimeError);
}

TEST(PromptInput, CtrlCIsTheBreakKeyEvenFromRedirectedInput) {
  Redirected r("ab\x03\r");
  EXPECT_THROW(r.keyboard.PROMPTINPUT("? "), BreakKey);
}

TEST(WaitKey, RedirectedInputGivesEachByteAsItIs) {
  Redirected r("\x03\r\x1b[A");
  for (const std::string expected : {"\x03", "\r", "\x1b", "[", "A"}) {
    EXPECT_EQ(r.keyboard.WAITKEY(), expected);
  }
  EXPECT_EQ(r.output(), "");
}

TEST(PromptInput, EchoesAndRedrawsTheLineOnTheScreen) {
  OnTerminal t;
  // Home, Del, Del, End, then one more character: the freed cells are blanked.
  t.in.bytes("abcdef\x1b[H\x1b[3~\x1b[3~\x1b[F!\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("Name? "), "cdef!");
  EXPECT_EQ(row_text(t.console, 1), padded("Name? cdef!"));
  EXPECT_EQ(t.console.frame().cursor_row, 2);
  EXPECT_EQ(t.console.frame().cursor_column, 1);
  EXPECT_EQ(t.console.frame().cursor_shape, CursorShape::Hidden);
}

TEST(PromptInput, EchoOfTheTypedCharactersAsTheyCome) {
  OnTerminal t;
  std::vector<std::string> rows;
  std::vector<int> columns;
  t.in.on_read = [&] {
    rows.push_back(trimmed(row_text(t.console, 1)));
    columns.push_back(t.console.frame().cursor_column);
  };
  t.in.bytes("ab" + kRubout + "c\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("> "), "ac");
  EXPECT_EQ(rows, (std::vector<std::string>{">", "> a", "> ab", "> a", "> ac"}));
  EXPECT_EQ(rows.size(), columns.size());
  EXPECT_EQ(columns, (std::vector<int>{3, 4, 5, 4, 5}));
}

TEST(PromptInput, ALongLineWrapsAndScrollsTheWindow) {
  OnTerminal t;
  t.console.PLACECURSOR(24, 1);
  const std::string prompt(70, 'p');
  const long scrolls = t.console.scroll_count();
  // 20 characters, then Home, Ins and X: the insert is redrawn across the row break.
  t.in.bytes("abcdefghijklmnopqrst\x1b[H\x1b[2~X\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT(prompt), "Xabcdefghijklmnopqrst");
  // Typing scrolled once, Enter on row 24 once more.
  EXPECT_EQ(t.console.scroll_count() - scrolls, 2);
  EXPECT_EQ(row_text(t.console, 22), prompt + "Xabcdefghi");
  EXPECT_EQ(row_text(t.console, 23), padded("jklmnopqrst"));
  EXPECT_EQ(row_text(t.console, 24), padded(""));
  EXPECT_EQ(row_text(t.console, 25), padded(""));  // outside the window, never written
  EXPECT_EQ(t.console.frame().cursor_row, 24);
  EXPECT_EQ(t.console.frame().cursor_column, 1);
}

TEST(PromptInput, ALineThatFillsTheRowExactlyTakesOneRow) {
  OnTerminal t;
  t.in.bytes(std::string(78, 'a') + "\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("> "), std::string(78, 'a'));
  EXPECT_EQ(row_text(t.console, 1), "> " + std::string(78, 'a'));
  EXPECT_EQ(t.console.frame().cursor_row, 2);
  EXPECT_EQ(t.console.frame().cursor_column, 1);
  EXPECT_EQ(row_text(t.console, 2), padded(""));
}

TEST(PromptInput, TheCursorShowsTheInsertMode) {
  OnTerminal t;
  std::vector<CursorShape> shapes;
  t.in.on_read = [&] { shapes.push_back(t.console.frame().cursor_shape); };
  t.in.bytes("a\x1b[2~b\x1b[Dc\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT(""), "ac");
  using S = CursorShape;
  // Each wait for a byte, the four bytes of each sequence included.
  EXPECT_EQ(shapes, (std::vector<S>{S::Underline, S::Underline, S::Underline, S::Underline,
                                    S::Underline, S::HalfBlock, S::HalfBlock, S::HalfBlock,
                                    S::HalfBlock, S::Underline, S::Underline}));
  EXPECT_EQ(t.console.frame().cursor_shape, S::Hidden);
}

TEST(PromptInput, TheBreakKeyLeavesTheCursorAtTheEndOfTheText) {
  for (bool by_signal : {false, true}) {
    OnTerminal t;
    t.in.bytes("abc\x1b[D\x1b[D");
    if (by_signal) {
      t.in.break_signal();
    } else {
      t.in.bytes("\x03");
    }
    t.in.bytes("more");
    EXPECT_THROW(t.keyboard.PROMPTINPUT("? "), BreakKey) << by_signal;
    EXPECT_EQ(t.console.frame().cursor_row, 1);
    EXPECT_EQ(t.console.frame().cursor_column, 6) << by_signal;
    EXPECT_EQ(t.console.frame().cursor_shape, CursorShape::Hidden);
    EXPECT_EQ(t.signals.take(), Signal::None);
  }
}

TEST(PromptInput, TheCallerGoingAwayEndsTheWaitAtOnce) {
  {
    OnTerminal t;  // the terminal closed
    t.in.bytes("abc");
    EXPECT_THROW(t.keyboard.PROMPTINPUT("? "), Hangup);
  }
  {
    OnTerminal t;
    t.in.bytes("abc").hangup_signal().bytes("\r");
    EXPECT_THROW(t.keyboard.PROMPTINPUT("? "), Hangup);
    EXPECT_FALSE(t.in.used_up());
  }
  {
    OnTerminal t;  // it came before the wait began
    t.signals.hang_up();
    t.in.bytes("abc\r");
    EXPECT_THROW(t.keyboard.PROMPTINPUT("? "), Hangup);
    EXPECT_TRUE(t.in.limits.empty());
  }
  {
    OnTerminal t;
    t.in.hangup_signal().bytes("x");
    EXPECT_THROW(t.keyboard.WAITKEY(), Hangup);
  }
}

TEST(PromptInput, KeysWithoutAnEffectBeepOrAreIgnored) {
  TerminalKeysRedirectedOutput t;
  // Up, F1, Ctrl+Home, an unknown sequence, F5, Ctrl-G: beeps for all but the function keys.
  t.in.bytes("a\x1b[A\x1bOP\x1b[1;5H\x1b[99~\x1b[15~" + kCtrlG + "b\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("? "), "ab");
  EXPECT_EQ(t.output(), "? \a\a\a\aab\r\n");
}

TEST(PromptInput, AUtf8TerminalTypesEachCharacterAsItsCodePageByte) {
  TerminalKeysRedirectedOutput t{true};
  // é and ë; the euro sign, refused; a cut sequence, refused, then the key that cut it; ESC
  // and a refused character, one key; an arrow; Backspace over one character.
  t.in.bytes("caf\xc3\xa9 Zo\xc3\xab\xe2\x82\xac\xc3z\x1b\xe2\x82\xac\x1b[D\x1b[C!\x7f?\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("? "), "caf\x82 Zo\x89z?");
  EXPECT_EQ(t.output(), "? \a\a\acaf\x82 Zo\x89z?\r\n");
  EXPECT_TRUE(t.in.used_up());
}

TEST(WaitKey, AUtf8TerminalsCharacterIsOneKey) {
  TerminalKeysRedirectedOutput t{true};
  t.in.bytes(
          "\xc3\xa9\xe2\x82\xac\xc3"
          "a\xe2\x96")
      .bytes("\x91");
  for (const std::string& expected : {std::string("\x82"), std::string(1, '\0'),
                                      std::string(1, '\0'), std::string("a"), std::string("\xb0")})
    EXPECT_EQ(t.keyboard.WAITKEY(), expected);
  EXPECT_TRUE(t.in.used_up());
}

// A CP437 session's terminal: CP437 bytes, with a UTF-8 caller's characters among them.
TEST(PromptInput, ACp437TerminalTypesItsBytesAndValidUtf8Characters) {
  TerminalKeysRedirectedOutput t;
  // é as UTF-8 and as CP437; the euro sign, refused; a lead byte that the wait ends, and one
  // with a continuation that a letter ends, all their own keys; ½ and ░ both ways.
  t.in.bytes("\xc3\xa9\x82\xe2\x82\xac\xc3")
      .wait_runs_out()
      .bytes("\xe2\x96z\xc2\xbd\xab\xe2\x96\x91\xb0\r");
  EXPECT_EQ(test::printable_bytes(std::string(t.keyboard.PROMPTINPUT("? "))),
            test::printable_bytes("\x82\x82\xc3\xe2\x96z\xab\xab\xb0\xb0"));
  EXPECT_EQ(test::printable_bytes(t.output()),
            test::printable_bytes("? \a\x82\x82\xc3\xe2\x96z\xab\xab\xb0\xb0\r\n"));
  EXPECT_TRUE(t.in.used_up());
  // Only a character under way waits with a limit, the one of an escape sequence.
  constexpr int kEnd = KeyDecoder::kEscapeTimeoutMs;
  EXPECT_EQ(t.in.limits, (std::vector<int>{-1, kEnd, -1, -1, kEnd, kEnd, -1, kEnd, -1, kEnd, kEnd,
                                           -1, kEnd, -1, -1, kEnd, kEnd, -1, -1}));
}

TEST(WaitKey, ACp437TerminalsBytesAreKeysAndItsUtf8CharactersOneKeyEach) {
  TerminalKeysRedirectedOutput t;
  t.in.bytes("\xc3\xbc\x81\xe2\x82\xac\xc3")
      .wait_runs_out()
      .bytes("\xf0\x9f\x98z\xe2\x96")
      .wait_runs_out()
      .bytes("\x1b\xc3")
      .wait_runs_out()
      .bytes("!");
  // ü both ways; the euro sign, code 0; a lead byte on its own; three bytes of an emoji cut
  // short by a letter, four keys; ESC and a byte, one key.
  const std::vector<std::string> keys = {
      "\x81", "\x81", std::string(1, '\0'), "\xc3", "\xf0", "\x9f", "\x98", "z",
      "\xe2", "\x96", std::string(1, '\0'), "!"};
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(test::printable_bytes(t.keyboard.WAITKEY()), test::printable_bytes(keys[i]))
        << "key " << i;
  EXPECT_TRUE(t.in.used_up());
}

TEST(PromptInput, ARedirectedOutputGetsOnlyTheFinishedLine) {
  TerminalKeysRedirectedOutput t;
  t.in.bytes("a,b\rhelx\x7fp\x1b[D\x1b[C\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("? "), "help");
  EXPECT_EQ(t.output(), "? a,b\r\n\r\nRedo from start\r\n? help\r\n");
}

TEST(PromptInput, AnEscKeyWaitsForTheRestOfItsSequence) {
  OnTerminal t;
  t.in.bytes("abc\x1b").wait_runs_out().bytes("de\x1b[").bytes("D").bytes("x\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("? "), "dx");
  // The wait after a lone ESC is limited; the others are not.
  EXPECT_EQ(t.in.limits[4], KeyDecoder::kEscapeTimeoutMs);
  EXPECT_EQ(t.in.limits[3], -1);
}

TEST(PromptInput, CtrlTShowsTheFunctionKeyLineUntilCtrlTAgain) {
  OnTerminal t;
  t.in.bytes("ab" + kCtrlT + "c\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("? "), "abc");
  EXPECT_TRUE(t.keyboard.labels_shown());
  std::string labels;
  for (int n = 1; n <= 10; ++n) {
    std::string number = std::to_string(n);
    labels += number + std::string(8 - number.size(), ' ');
  }
  EXPECT_EQ(row_text(t.console, 25), labels);
  EXPECT_EQ(t.console.frame().at(25, 1).attr, 0x07);
  EXPECT_EQ(t.console.frame().at(25, 2).attr, 0x70);
  EXPECT_EQ(t.console.frame().at(25, 8).attr, 0x07);
  EXPECT_EQ(row_text(t.console, 1), padded("? abc"));
  // While it is shown, row 25 is not the program's.
  EXPECT_THROW(t.console.PLACECURSOR(25), RuntimeError);

  t.in.bytes("\x14\r");
  EXPECT_EQ(t.keyboard.PROMPTINPUT("? "), "");
  EXPECT_FALSE(t.keyboard.labels_shown());
  EXPECT_EQ(row_text(t.console, 25), padded(""));
  t.console.PLACECURSOR(25);
}

TEST(WaitKey, GivesTheCharacterOrCodeZero) {
  OnTerminal t;
  t.in.bytes("x\x03\r\n\x1b[A\x1b[3~\x1bOP\x7f\x1b").wait_runs_out().bytes("\n");
  for (const std::string& expected :
       {std::string("x"), std::string("\x03"), std::string("\r"), std::string(1, '\0'),
        std::string(1, '\0'), std::string(1, '\0'), std::string("\x7f"), std::string("\x1b"),
        std::string("\n")}) {
    EXPECT_EQ(t.keyboard.WAITKEY(), expected);
    EXPECT_EQ(t.console.frame().cursor_shape, CursorShape::Hidden);
  }
  EXPECT_TRUE(t.in.used_up());
}

TEST(WaitKey, ABreakDoesNotEndTheWait) {
  OnTerminal t;
  t.in.break_signal().bytes("x").bytes("y");
  EXPECT_THROW(t.keyboard.WAITKEY(), BreakKey);
  // The key that ended the wait was taken; nothing after it.
  EXPECT_EQ(t.keyboard.WAITKEY(), "y");
}

}  // namespace
}  // namespace vornak
