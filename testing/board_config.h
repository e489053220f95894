// The board's configuration file CONFIG.VNK, by the names of its eight lines, for tests, fuzz
// targets and the benchmark. Each field is the line as the file holds it.
#pragma once

#include <string>

namespace vornak::test {

struct BoardConfig {
  std::string sysop = "Sam";
  std::string bbs = "BBS";
  std::string mail = "N";             // "Y": a notice to the SysOp through the mail tool
  std::string recipient = "";         // whom the notice goes to
  std::string mail_directory = "/a";  // where the mail tool is run
  std::string door_directory = "/b";  // where the door goes back to after it
  std::string colour = "11";          // the text and the questions
  std::string title_colour = "14";    // the welcome screen's title

  // The file's bytes: each line ended by CR LF.
  std::string text() const {
    std::string bytes;
    for (const std::string* line : {&sysop, &bbs, &mail, &recipient, &mail_directory,
                                    &door_directory, &colour, &title_colour})
      bytes += *line + "\r\n";
    return bytes;
  }
};

}  // namespace vornak::test
