// Real write failures, without privileges: a file size limit (RLIMIT_FSIZE, whose EFBIG is a
// full disk, and whose SIGXFSZ must not kill the program). Each chain of the flow ends as it
// should, with its message and exit code, and what a file held before the run is still there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

const std::string kEarlier = "Username EARLIER\r\nDate/Time 01-02-1995/10:00:00\r\nx\r\n" + kFooter;
const long long kNoRoom = static_cast<long long>(kEarlier.size());

std::string config(const std::string& mail, const std::string& mail_dir) {
  return BoardConfig{
      .mail = mail, .recipient = "sam", .mail_directory = mail_dir, .door_directory = ""}
      .text();
}

std::string fatal_stop(const std::string& message, int line) {
  return "\r\n" + message + " in line " + std::to_string(line) +
         " of module ZUVAREDI at address XXXX:XXXX\r\n";
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(TempDir&)> arrange;
  std::string input;
  long long file_size_limit;  // -1: none
  std::string last_words;     // how the output ends, the address masked
  int exit_code;
  std::function<void(TempDir&)> check;
};

TEST(FullDisk, EveryFailingWriteEndsAsTheFlowSaysAndKeepsWhatWasThere) {
  const std::string a200(200, 'a'), line70(70, 'q');
  auto questions = [](int n) {
    std::string q;
    for (int i = 1; i <= n; ++i) q += "Question " + std::to_string(i) + "?\r\n";
    return q;
  };
  auto log_kept = [](TempDir& d) { EXPECT_EQ(d.read("NEWUSER.DAT"), kEarlier); };
  const std::string bad_channel = fatal_stop("Bad file name or number", 0);
  const std::string full = fatal_stop("Disk full", 0);
  // An editor's file is written at its close. The editors' traps retry the failed close, which
  // then finds no channel open: the file stays empty, never half written.
  auto editor_close = [&](const char* name, const char* option, const std::string& file,
                          const std::string& last_words, int exit_code) {
    std::string input = "y\r";
    for (int i = 0; i < 8; ++i) input += line70 + "\r";
    return Case{name,
                {option},
                [](TempDir&) {},
                input + ".\rn\r",
                100,
                last_words,
                exit_code,
                [&, file](TempDir& d) {
                  EXPECT_EQ(d.read(file), "");
                  log_kept(d);
                }};
  };
  // A record of more than 64 KiB: 300 answers of 255 characters.
  std::string long_record_input = "k";
  for (int i = 0; i < 300; ++i) long_record_input += std::string(255, 'c') + "\r";

  const Case cases[] = {
      // The record reaches the log at the close, whole or not at all.
      {"answer log, at the close, with room for a part",
       {"john"},
       [&](TempDir& d) { d.write("QUESTION.DAT", questions(5)); },
       "k" + a200 + "\r" + a200 + "\r" + a200 + "\r" + a200 + "\r",
       kNoRoom + 100,
       full,
       255,
       log_kept},
      // Past 64 KiB the log is written as the record grows: that write fails and closes the
      // channel, so the handler's footer meets a closed channel.
      {"answer log, a record past 64 KiB",
       {"john"},
       [&](TempDir& d) { d.write("QUESTION.DAT", questions(300)); },
       long_record_input,
       kNoRoom + 1000,
       bad_channel,
       255,
       log_kept},
      {"answer log, at the close",
       {"john"},
       [&](TempDir& d) { d.write("QUESTION.DAT", questions(2)); },
       "ka\rb\r",
       kNoRoom,
       full,
       255,
       log_kept},
      // A device is no answer log, whoever linked it there: the log cannot be opened, and the
      // handler's footer meets a channel that was never open.
      {"answer log a link to /dev/full",
       {"john"},
       [&](TempDir& d) {
         d.write("QUESTION.DAT", questions(2));
         std::remove(d.file("NEWUSER.DAT").c_str());
         ASSERT_EQ(symlink("/dev/full", d.file("NEWUSER.DAT").c_str()), 0);
       },
       "ka\rb\r",
       -1,
       bad_channel,
       255,
       [](TempDir&) {}},
      // The record (126 bytes) fits under the limit, the notice (about 400) does not. The
      // error goes to the questionnaire's trap, whose footer then meets a closed channel.
      {"notice file",
       {"john"},
       [&](TempDir& d) {
         d.write("QUESTION.DAT", questions(2));
         std::remove(d.file("NEWUSER.DAT").c_str());
         mkdir(d.file("mail").c_str(), 0755);
         d.write("mail/slmail", "#!/bin/sh\necho ran > ran.txt\n");
         chmod(d.file("mail/slmail").c_str(), 0755);
         d.write("CONFIG.VNK", config("Y", d.file("mail")));
       },
       "ka\rb\r" + a200 + "\r",
       300,
       bad_channel,
       255,
       [](TempDir& d) {
         EXPECT_EQ(without_time(d.read("NEWUSER.DAT")),
                   "Username JOHN\r\nDate/Time D/T\r\na\r\nb\r\n" + kFooter);
         EXPECT_EQ(d.read("mail/VNKNEWU.TXT"), "") << "half a notice";
         EXPECT_FALSE(d.exists("mail/ran.txt")) << "the mail tool ran";
       }},
      // The question editor goes on into its trial door run, whose record meets the same
      // full disk; the string editor to its last question, which the "n" answers.
      editor_close("question editor, at the close", "-MQ", "QUESTION.DAT", full, 255),
      editor_close("string editor, at the close", "-MS", "STRINGS.VNK",
                   "\r\nThen you for using VNK!\r\n", 0),
      // The editor sets no trap: its failing close is the fatal stop. The new file takes the
      // old one's place only once it is whole, so the old configuration stays.
      {"configuration editor, at the close",
       {"-MC"},
       [](TempDir&) {},
       "\rAnn\rNode BBS\rN\r/a\r/b\r7\r14\rn\r",
       10,
       fatal_stop("Disk full", 0),
       255,
       [&](TempDir& d) {
         EXPECT_EQ(d.read("CONFIG.VNK"), config("N", ""));
         for (const auto& entry : std::filesystem::directory_iterator(d.path()))
           EXPECT_EQ(entry.path().filename().string().find("CONFIG.VNK.$"), std::string::npos)
               << "a replacement was left behind";
         log_kept(d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("CONFIG.VNK", config("N", ""));
    dir.write("STRINGS.VNK", "Hello.\r\n");
    dir.write("QUESTION.DAT", "Q?\r\n");
    dir.write("NEWUSER.DAT", kEarlier);
    c.arrange(dir);
    if (testing::Test::HasFatalFailure()) return;
    RunResult r = run_redirected(
        {.directory = dir.path(), .arguments = c.arguments, .rlimit_fsize = c.file_size_limit},
        c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << "-1: killed (SIGXFSZ?)";
    EXPECT_TRUE(ends_with(without_address(r.output), c.last_words))
        << without_address(r.output).substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    c.check(dir);
  }
}

}  // namespace
}  // namespace vornak::test
