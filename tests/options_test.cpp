// The command line's own options, through the built executable: --help and --version answer on
// standard output and end with 0, and no option touches a file or starts a door run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/board_config.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

// What a board holds before the program is started; an option must leave exactly this.
std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string() + " " +
                    std::to_string(std::filesystem::file_size(entry.path())));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Options, TheWholeCommandLineAsHelpOrVersionAnswersAndTouchesNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_starts;  // the start of standard output
    std::string err_starts;  // the start of standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: vornak [NAME...]", ""},
      {{"--HELP"}, 0, "Usage: vornak [NAME...]", ""},
      {{"  --Help"}, 0, "Usage: vornak [NAME...]", ""},
      {{"--version"}, 0, "vornak 1.92\n", ""},
      {{"--VerSion"}, 0, "vornak 1.92\n", ""},
      // Anything else with two hyphens in front is no name and no option.
      {{"--help", "me"}, 2, "", "vornak: --help me: no caller's name starts with two hyphens"},
      {{"--x"}, 2, "", "vornak: --x: no caller's name"},
      {{"--"}, 2, "", "vornak: --: no caller's name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " ..." : ""));
    TempDir dir;
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("QUESTION.DAT", "Q?\r\n");
    dir.write("STRINGS.VNK", "S\r\n");
    const std::vector<std::string> before = names_in(dir);
    const RunResult r = run_redirected({.directory = dir.path(), .arguments = c.arguments}, "k\r");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.output.substr(0, c.out_starts.size()), c.out_starts) << r.output;
    EXPECT_EQ(r.errors.substr(0, c.err_starts.size()), c.err_starts) << r.errors;
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.output, "");
    }
    if (c.err_starts.empty()) {
      EXPECT_EQ(r.errors, "");
    }
    EXPECT_EQ(names_in(dir), before) << "a file was made or changed";
  }
}

TEST(Options, TheUsageNamesEveryWayToStartTheProgram) {
  const RunResult r = run_redirected({.arguments = {"--help"}}, "");
  for (const char* way : {"vornak -MC", "vornak -MQ", "vornak -MS", "vornak --version"})
    EXPECT_NE(r.output.find(way), std::string::npos) << way;
  EXPECT_EQ(r.output.back(), '\n');
}

TEST(Options, HyphensInsideANameOrASingleOneInFrontStayAName) {
  TempDir dir;
  dir.write("CONFIG.VNK", BoardConfig{}.text());
  dir.write("QUESTION.DAT", "Q?\r\n");
  dir.write("STRINGS.VNK", "S\r\n");
  for (const std::vector<std::string>& name :
       {std::vector<std::string>{"-x"}, {"jean--paul"}, {"a", "--help"}}) {
    const RunResult r = run_redirected({.directory = dir.path(), .arguments = name}, "k\ra\r");
    EXPECT_EQ(r.exit_code, 0) << name[0];
    EXPECT_NE(r.output.find("Thank you for using Vornak!!"), std::string::npos) << name[0];
  }
  const std::string log = dir.read("NEWUSER.DAT");
  for (const char* logged : {"Username -X\r\n", "Username JEAN--PAUL\r\n", "Username A --HELP\r\n"})
    EXPECT_NE(log.find(logged), std::string::npos) << logged;
}

}  // namespace
}  // namespace vornak::test
