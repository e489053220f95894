// The error trap, the fatal stop, the break key and the hangup, driven through the statements
// of a small flow of the test's own.
#include "services/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>

#include "door/wiring.h"
#include "platform/waiter.h"
#include "testing/doubles.h"
#include "testing/fixed_clock.h"
#include "testing/in_directory.h"
#include "testing/recording_processes.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "testing/string_streams.h"
#include "tests/support/machine.h"
#include "tests/support/masks.h"
#include "tests/support/service_parts.h"

namespace vornak::test {
namespace {

// Handlers made of test code, one per label.
class Handlers : public TrapHandlers {
 public:
  void run_handler(Label target) override {
    entered.push_back(target);
    code.at(target)();
  }
  std::map<Label, std::function<void()>> code;
  std::vector<Label> entered;
};

class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() { m.rt.set_handlers(handlers); }

  // Runs a piece of flow; returns the exit code it ended with, or -1 if it did not end.
  static int run(Runtime& rt, const std::function<void()>& flow) {
    flow();
    const std::optional<Leave> leave = rt.take_leave();
    return leave && !leave->at ? leave->exit_code : -1;
  }
  int run(const std::function<void()>& flow) { return run(m.rt, flow); }

  Machine m{""};
  Handlers handlers;
};

const std::regex kAddress("[0-9A-F]{4}:[0-9A-F]{4}");

TEST_F(RuntimeTest, UntrappedErrorIsTheFatalStopWithItsTextAndClosesTheFiles) {
  int code = run([&] {
    m.rt.OPENFILE("LOG.TXT", 2, FileMode::Output);
    m.rt.WRITETEXT(2, "kept");
    m.rt.OPENFILE("MISSING.DAT", 1, FileMode::Input);
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(without_address(m.output()),
            "\r\nFile not found in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n");
  EXPECT_EQ(m.dir.read("LOG.TXT"), "kept\r\n");
}

TEST_F(RuntimeTest, TheLineNumberIsOneInsideTheProceduresThatCountIt) {
  int code = run([&] {
    Runtime::LineNumber line(m.rt, 1);
    m.rt.OPENFILE("MISSING.DAT", 1, FileMode::Input);
  });
  EXPECT_EQ(code, 255);
  EXPECT_NE(m.output().find("File not found in line 1 of module"), std::string::npos);
}

TEST_F(RuntimeTest, DifferentPlacesHaveDifferentAddresses) {
  std::smatch first, second;
  std::string a = m.rt.fatal_stop_text(ErrorCode::Overflow, Where::current());
  std::string b = m.rt.fatal_stop_text(ErrorCode::Overflow, Where::current());
  ASSERT_TRUE(std::regex_search(a, first, kAddress));
  ASSERT_TRUE(std::regex_search(b, second, kAddress));
  EXPECT_NE(first.str(), second.str());

  // A primitive names the line that called it, not a line of its own.
  std::string seen[2];
  for (std::string& output : seen) {
    Machine each{""};
    run(each.rt, [&] {
      if (&output == &seen[0])
        each.rt.OPENFILE("MISSING.DAT", 1, FileMode::Input);
      else
        each.rt.OPENFILE("MISSING.DAT", 1, FileMode::Input);
    });
    std::smatch address;
    const std::string text = each.output();
    ASSERT_TRUE(std::regex_search(text, address, kAddress)) << text;
    output = address.str();
  }
  EXPECT_NE(seen[0], seen[1]);
}

TEST_F(RuntimeTest, ResumeContinuesAtTheLabelAndTheSameTrapTakesTheNextError) {
  handlers.code[Label::ENDOFFILE] = [&] { m.rt.resume(Label::NEXTPART); };
  m.rt.set_trap(Label::ENDOFFILE);
  for (int pass = 0; pass < 2; ++pass) {
    m.rt.READFIELD(7);  // not open: error 52
    const std::optional<Leave> leave = m.rt.take_leave();
    ASSERT_TRUE(leave) << "the error did not reach the trap";
    EXPECT_EQ(leave->at, Label::NEXTPART);
    EXPECT_FALSE(m.rt.handler_running());
  }
  EXPECT_EQ(handlers.entered.size(), 2u);
  EXPECT_EQ(m.rt.trap_target(), Label::ENDOFFILE);
}

// The end of the file goes to the trap, and the handler's resume sends the flow on from the
// read, which gives no field.
TEST_F(RuntimeTest, AResumeAtTheEndOfAFileSendsTheFlowOnFromTheRead) {
  m.dir.write("DATA.TXT", "one\r\n");
  handlers.code[Label::ENDOFFILE] = [&] {
    m.rt.PUTTEXT("handler");
    m.rt.resume(Label::NEXTPART);
  };
  m.rt.set_trap(Label::ENDOFFILE);
  m.rt.OPENFILE("DATA.TXT", 1, FileMode::Input);
  std::vector<std::string> read;
  std::vector<std::optional<Label>> sent;
  for (int pass = 0; pass < 2; ++pass) {
    read.emplace_back(m.rt.READFIELD(1));
    const std::optional<Leave> leave = m.rt.take_leave();
    sent.push_back(leave ? leave->at : std::nullopt);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"one", ""}));
  EXPECT_EQ(sent, (std::vector<std::optional<Label>>{std::nullopt, Label::NEXTPART}));
  EXPECT_EQ(handlers.entered, std::vector<Label>{Label::ENDOFFILE});
  EXPECT_EQ(m.output(), "handler\r\n");
  EXPECT_FALSE(m.rt.handler_running());
  EXPECT_EQ(m.rt.trap_target(), Label::ENDOFFILE);
  // The trap takes the next error as it took this one.
  EXPECT_EQ(m.rt.READFIELD(1), "");
  EXPECT_EQ(m.rt.take_leave().value_or(Leave{}).at, Label::NEXTPART);
  EXPECT_EQ(handlers.entered.size(), 2u);
}

// Whether the resume goes elsewhere, is followed by more of the handler, or the read is part of
// a larger statement, nothing after the resume runs until the flow goes on at its label.
TEST_F(RuntimeTest, NothingAfterAResumeRunsTillTheFlowGoesOnAtItsLabel) {
  struct Case {
    const char* what;
    Label resumed_at;
    bool more_after_resume;
    bool inside_a_statement;
  };
  const Case cases[] = {
      {"resume at another label", Label::NONUM, false, false},
      {"statement after the resume", Label::NEXTPART, true, false},
      {"read inside a statement", Label::NEXTPART, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine each{""};
    Handlers own;
    each.rt.set_handlers(own);
    each.dir.write("DATA.TXT", "");
    own.code[Label::ENDOFFILE] = [&] {
      each.rt.resume(c.resumed_at);
      if (c.more_after_resume) each.rt.PUTTEXT("after the resume");
    };
    each.rt.set_trap(Label::ENDOFFILE);
    each.rt.OPENFILE("DATA.TXT", 1, FileMode::Input);
    if (c.inside_a_statement)
      each.rt.statement([&] {
        each.rt.READFIELD(1);
        each.rt.PUTTEXT("rest of the statement");
      });
    else
      each.rt.READFIELD(1);
    each.rt.PUTTEXT("rest of the flow");
    const std::optional<Leave> leave = each.rt.take_leave();
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->at, c.resumed_at);
    EXPECT_EQ(own.entered, std::vector<Label>{Label::ENDOFFILE});
    EXPECT_EQ(each.output(), "");
    EXPECT_FALSE(each.rt.handler_running());
  }
}

// The end of the file met by a read, which reports it without an exception: the same retry,
// the same fatal stop with its error and line, as the read inside a larger statement, where
// it is raised.
TEST_F(RuntimeTest, AReadAtTheEndOfItsFileMeetsRetryAndFatalStopAsARaisedError) {
  for (const bool inside_a_statement : {false, true}) {
    SCOPED_TRACE(inside_a_statement ? "inside a statement" : "alone");
    Machine each{""};
    Handlers own;
    each.rt.set_handlers(own);
    each.dir.write("DATA.TXT", "one\r\n");
    std::vector<std::string> read;
    auto read_field = [&] {
      if (!inside_a_statement) return std::string(each.rt.READFIELD(1));
      std::string field;
      each.rt.statement([&] { field = each.rt.READFIELD(1); });
      return field;
    };
    // A handler that opens the file again: the read after the retry has its field.
    own.code[Label::REOPEN1] = [&] {
      each.rt.CLOSEALL();
      each.rt.OPENFILE("DATA.TXT", 1, FileMode::Input);
      each.rt.retry();
    };
    each.rt.set_trap(Label::REOPEN1);
    each.rt.OPENFILE("DATA.TXT", 1, FileMode::Input);
    read.push_back(read_field());
    read.push_back(read_field());
    EXPECT_EQ(read, (std::vector<std::string>{"one", "one"}));
    EXPECT_EQ(own.entered, std::vector<Label>{Label::REOPEN1});

    // A handler that cannot remove the cause, then no trap at all: the fatal stop names 62.
    own.code[Label::REOPEN1] = [&] { each.rt.retry(); };
    int code = run(each.rt, [&] { read_field(); });
    EXPECT_EQ(code, 255);
    EXPECT_NE(each.output().find("\r\nInput past end of file in line 0 of module"),
              std::string::npos)
        << each.output();
    Machine untrapped{""};
    untrapped.dir.write("DATA.TXT", "");
    untrapped.rt.OPENFILE("DATA.TXT", 1, FileMode::Input);
    code = run(untrapped.rt, [&] {
      Runtime::LineNumber line(untrapped.rt, 1);
      if (inside_a_statement)
        untrapped.rt.statement([&] { untrapped.rt.READFIELD(1); });
      else
        untrapped.rt.READFIELD(1);
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(without_address(untrapped.output()),
              "\r\nInput past end of file in line 1 of module ZUVAREDI at address XXXX:XXXX\r\n");
  }
}

TEST_F(RuntimeTest, RetryRunsTheFailedStatementAgainInsideItsProcedure) {
  m.dir.write("DATA.TXT", "one\r\ntwo\r\n");
  handlers.code[Label::REOPEN2] = [&] {
    m.rt.CLOSEALL();
    m.rt.retry();
  };
  std::vector<std::string> seen;
  auto procedure = [&] {
    int local = 41;
    std::string field = "unchanged";
    m.rt.OPENFILE("DATA.TXT", 3, FileMode::Input);
    m.rt.set_trap(Label::REOPEN2);
    local += 1;
    m.rt.OPENFILE("data.txt", 3, FileMode::Input);  // channel in use: 55, then retried
    seen.push_back(std::to_string(local) + " " + field);
    field = m.rt.READFIELD(3);
    seen.push_back(field);
  };
  EXPECT_EQ(run(procedure), -1);
  EXPECT_EQ(handlers.entered, std::vector<Label>{Label::REOPEN2});
  EXPECT_EQ(seen, (std::vector<std::string>{"42 unchanged", "one"}));
  EXPECT_FALSE(m.rt.handler_running());
}

TEST_F(RuntimeTest, AStatementOfSeveralOperationsIsRetriedFromItsFirst) {
  handlers.code[Label::REOPEN1] = [&] {
    m.rt.OPENFILE("OUT.TXT", 1, FileMode::Output);
    m.rt.retry();
  };
  m.rt.set_trap(Label::REOPEN1);
  int attempts = 0;
  m.rt.statement([&] {
    ++attempts;
    m.rt.PUTTEXT("start ", false);
    m.rt.WRITETEXT(1, "x");
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(m.output(), "start start ");
}

TEST_F(RuntimeTest, AnErrorWhileAHandlerRunsEndsInTheFatalStopWithTheSecondError) {
  handlers.code[Label::ENDOFFILE] = [&] {
    m.rt.set_trap(Label::NONUM);  // a new target does not end the handler
    m.rt.WRITETEXT(2, "footer");
    m.rt.resume(Label::NEXTPART);
  };
  m.rt.set_trap(Label::ENDOFFILE);
  int code = run([&] { m.rt.OPENFILE("QUESTION.DAT", 1, FileMode::Input); });
  EXPECT_EQ(code, 255);
  EXPECT_NE(m.output().find("\r\nBad file name or number in line 0 of module ZUVAREDI"),
            std::string::npos);
  EXPECT_EQ(m.output().find("File not found"), std::string::npos);
}

TEST_F(RuntimeTest, ResumeOrRetryWithoutAnErrorIsError20) {
  EXPECT_EQ(run([&] { m.rt.retry(); }), 255);
  EXPECT_NE(m.output().find("RESUME without error in line 0"), std::string::npos);

  Machine other{""};
  Handlers none;
  other.rt.set_handlers(none);
  EXPECT_EQ(run(other.rt, [&] { other.rt.resume(Label::NEXTPART); }), 255);
  EXPECT_NE(other.output().find("RESUME without error"), std::string::npos);
}

TEST_F(RuntimeTest, ARetryThatFailsAgainEndsInsteadOfLoopingForever) {
  // The handler cannot remove the cause: the statement would fail on every retry.
  handlers.code[Label::REOPEN2] = [&] {
    m.rt.CLOSEALL();
    m.rt.retry();
  };
  m.rt.set_trap(Label::REOPEN2);
  Int16 counter = 32767;
  int code = run([&] { m.rt.statement([&] { counter += 1; }); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(handlers.entered.size(), 1u);
  EXPECT_NE(m.output().find("\r\nOverflow in line 0 of module"), std::string::npos);
}

TEST_F(RuntimeTest, MemoryThatRunsOutInAStatementIsError7ForTheTrap) {
  // Trapped: the handler is entered and its retry runs the statement again.
  handlers.code[Label::REOPEN1] = [&] { m.rt.retry(); };
  m.rt.set_trap(Label::REOPEN1);
  int attempts = 0;
  m.rt.statement([&] {
    if (++attempts == 1) throw std::bad_alloc();
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(handlers.entered, std::vector<Label>{Label::REOPEN1});

  // Untrapped: the fatal stop names it.
  Machine other{""};
  int code = run(other.rt, [&] { other.rt.statement([] { throw std::bad_alloc(); }); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(without_address(other.output()),
            "\r\nOut of memory in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n");
}

TEST_F(RuntimeTest, AHandlerThatJustReturnsIsAFaultOfTheProgramNotAnEnd) {
  handlers.code[Label::REOPEN1] = [] {};
  m.rt.set_trap(Label::REOPEN1);
  EXPECT_THROW(m.rt.OPENFILE("MISSING.DAT", 1, FileMode::Input), std::logic_error);
}

TEST_F(RuntimeTest, OnlyRunTimeErrorsAndMemoryGoToTheTrap) {
  // Anything else thrown in a statement is a fault of the program: it passes the trap by.
  handlers.code[Label::REOPEN1] = [&] { m.rt.retry(); };
  m.rt.set_trap(Label::REOPEN1);
  EXPECT_THROW(m.rt.statement([] { throw std::runtime_error("fault"); }), std::runtime_error);
  EXPECT_THROW(m.rt.statement([] { throw 7; }), int);
  EXPECT_TRUE(handlers.entered.empty());
}

TEST_F(RuntimeTest, TheBreakKeyStopsAtTheNextStatementAndClosesTheFiles) {
  int code = run([&] {
    m.rt.OPENFILE("LOG.TXT", 2, FileMode::Append);
    m.rt.WRITETEXT(2, "answer so far");
    m.rt.PUTTEXT("before", false);
    m.signals.press_break();
    m.rt.PUTTEXT("never shown");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.output(), "before*Break*");
  EXPECT_EQ(m.dir.read("LOG.TXT"), "answer so far\r\n");
}

TEST_F(RuntimeTest, TheBreakKeyIsNoErrorForTheTrap) {
  handlers.code[Label::NONUM] = [&] { m.rt.go_to(Label::NONUM); };
  m.rt.set_trap(Label::NONUM);
  m.signals.press_break();
  EXPECT_EQ(run([&] { m.rt.PUTTEXT("x"); }), 0);
  EXPECT_TRUE(handlers.entered.empty());
}

TEST_F(RuntimeTest, AHangupEndsQuietlyWithTheFilesClosed) {
  int code = run([&] {
    m.rt.OPENFILE("LOG.TXT", 2, FileMode::Append);
    m.rt.WRITETEXT(2, "typed so far");
    m.rt.PUTTEXT("shown", false);
    m.console.present();
    m.signals.hang_up();
    m.rt.PUTTEXT("never shown");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.output(), "shown");
  EXPECT_EQ(m.dir.read("LOG.TXT"), "typed so far\r\n");
}

TEST_F(RuntimeTest, EndOfRedirectedInputIsError62) {
  EXPECT_EQ(run([&] { m.rt.PROMPTINPUT("? "); }), 255);
  EXPECT_NE(m.output().find("? \r\nInput past end of file in line 0"), std::string::npos);
}

// The fatal stop on a terminal waits for a key. The keys typed before it and in its first
// 250 ms were on their way already and are thrown away; the next key ends the program. The
// keys come through a pipe at scripted times on the waiter's clock.
TEST(FatalStopOnATerminal, KeysOfTheFirstQuarterSecondAreDroppedTheNextOneEnds) {
  using std::chrono::milliseconds;
  struct Row {
    std::vector<std::pair<int, std::string>> typed;  // at ms after the stop began, bytes
    int ends_at_ms;
  };
  const Row rows[] = {
      {{{0, "x"}, {100, "a"}, {240, "b"}, {260, "c"}, {400, "d"}}, 260},
      {{{1000, "c"}}, 1000},
      {{{249, "a"}, {250, "b"}, {251, "c"}}, 251},
      // An escape sequence split around the end of the quarter second is no key of its own.
      {{{200, "\x1b["}, {260, "A"}, {300, "k"}}, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ends at " << row.ends_at_ms);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Doubles doubles;
    doubles.clock.time = LocalTime{};
    ScriptedWaiter& waiter = doubles.waiter;
    for (const auto& [at, bytes] : row.typed) {
      const int write_end = fds[1];
      const std::string typed = bytes;
      waiter.at(milliseconds(at), [write_end, typed] {
        ASSERT_EQ(write(write_end, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      });
    }
    (void)!write(fds[1], "t", 1);  // typed ahead, before the error
    {
      TempDir dir;
      StringSink out;
      FdSource in(fds[0], true, waiter, doubles.signals);
      PosixFileSystem real_fs;
      InDirectory fs(real_fs, dir.path());
      ServiceParts parts = service_parts(doubles, out, in, fs);
      parts.caller_at_keyboard = true;
      parts.stops_wait_for_a_key = true;
      Services services(parts, {});
      Runtime& rt = services.rt;
      rt.OPENFILE("MISSING.DAT", 1, FileMode::Input);
      EXPECT_EQ(rt.take_leave().value_or(Leave{}).exit_code, 255);
      EXPECT_NE(out.text.find("Hit any key to return to system"), std::string::npos);
      EXPECT_EQ(waiter.now() - waiter.start(), milliseconds(row.ends_at_ms));
    }
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace vornak::test
