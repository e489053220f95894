#include "tools/answers/questions.h"

#include "platform/file_system.h"
#include "services/errors.h"
#include "services/textfile.h"

namespace vornak::answers {

std::vector<std::string> read_questions(const std::string& path) {
  PosixFileSystem fs;
  TextFiles files(fs);
  files.OPENFILE(path, 1, FileMode::Input);
  std::vector<std::string> questions;
  // As in the questionnaire, the read past the last question is what ends the list.
  for (;;) {
    try {
      questions.emplace_back(files.READFIELD(1));
    } catch (const RuntimeError& e) {
      if (e.code() != ErrorCode::InputPastEnd) throw;
      break;
    }
  }
  files.CLOSEFILE(1);
  return questions;
}

}  // namespace vornak::answers
