// Text files on channels 1-255: opened for INPUT, OUTPUT or APPEND, written line by line and
// read field by field.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "services/int16.h"

namespace vornak {

enum class FileMode { Input, Output, Append };

// The field rule shared by the keyboard and the files.
struct ScannedField {
  std::string field;
  std::size_t next = 0;  // the position of the character that follows the field
  bool at_end = false;   // nothing follows the field
};
ScannedField SCANFIELD(std::string_view text, std::size_t start);

class TextFiles {
 public:
  explicit TextFiles(FileSystem& fs);
  ~TextFiles();  // closes what is still open, without raising
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  void OPENFILE(std::string_view name, int channel, FileMode mode);
  void WRITETEXT(int channel, std::string_view text, bool line_end);
  std::string READFIELD(int channel);
  Int16 READNUMBER(int channel);
  bool ATEND(int channel);
  void CLOSEFILE(int channel);
  void CLOSEALL();

 private:
  struct Channel;
  FileSystem& fs_;
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace vornak
