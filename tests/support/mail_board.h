// A board with mail on, its mail tool a shell script of the test's in the board's "mail"
// directory, and one question.
#pragma once

#include <sys/stat.h>

#include <string>

#include "testing/board_config.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {

inline void make_mail_board(const TempDir& dir, const std::string& question,
                            const std::string& mail_tool_script) {
  mkdir(dir.file("mail").c_str(), 0755);
  dir.write("CONFIG.VNK", BoardConfig{.mail = "Y",
                                      .recipient = "sam",
                                      .mail_directory = dir.file("mail"),
                                      .door_directory = dir.path()}
                              .text());
  dir.write("STRINGS.VNK", "Hello.\r\n");
  dir.write("QUESTION.DAT", question + "\r\n");
  dir.write("mail/slmail", "#!/bin/sh\n" + mail_tool_script);
  chmod(dir.file("mail/slmail").c_str(), 0755);
}

}  // namespace vornak::test
