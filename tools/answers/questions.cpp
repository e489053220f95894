#include "tools/answers/questions.h"

#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "services/field_reader.h"
#include "services/textfile.h"

namespace vornak::answers {

std::vector<std::string> read_questions(FileSystem& fs, const std::string& path) {
  TextFiles files(fs);
  files.OPENFILE(path, 1, FileMode::Input);
  std::vector<std::string> questions;
  // As in the questionnaire: every field up to the end of the data.
  FieldReader& fields = files.fields(1);
  while (const std::optional<std::string_view> question = fields.next())
    questions.emplace_back(*question);
  files.CLOSEFILE(1);
  return questions;
}

}  // namespace vornak::answers
