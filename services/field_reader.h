// The field rules: the fields and numbers of a text, read from bytes that a source hands over.
// The reader knows nothing of files; the channels of TextFiles and vornak-answers feed it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "services/int16.h"

namespace vornak {

// The field rule shared by the keyboard and the files.
struct ScannedField {
  std::string field;
  std::size_t next = 0;  // the position of the character that follows the field
  bool at_end = false;   // nothing follows the field
};
ScannedField SCANFIELD(std::string_view text, std::size_t start);
// The same, the field a view into the text.
struct ScannedView {
  std::string_view field;
  std::size_t next = 0;
};
ScannedView scan_field(std::string_view text, std::size_t start);

class FieldReader {
 public:
  // Where the bytes come from.
  class Source {
   public:
    virtual ~Source() = default;
    // Puts up to `room` of the next bytes at `into` and tells how many: 0 at the end of the
    // data. A failure raises its run-time error.
    virtual std::size_t fill(char* into, std::size_t room) = 0;
  };
  static constexpr std::size_t kBlockSize = 4096;  // what is asked of the source at a time

  explicit FieldReader(Source& source) : source_(source) {}
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // The next field; nullopt when the data holds no more than blanks. The field's text stays
  // valid until the next call.
  std::optional<std::string_view> next();
  // The same, each raising InputPastEnd (62) when the data holds no more than blanks.
  std::string_view field();
  Int16 number();  // rounded half to even
  bool at_end();   // the end of the data, or its Ctrl-Z end mark, is next

 private:
  // What follows a field taken from the block where it lies, consumed by the next call.
  enum class Owed { Nothing, LineFeed, Separator };
  std::string_view collected_field();
  void settle();             // consumes what is owed
  int peek();                // the next byte of the data, or -1 at its end
  void take();               // consumes the byte peek returned
  void consume_separator();  // a comma, or CR with the LF that follows it
  Source& source_;
  char block_[kBlockSize + 1];  // the bytes, and a 0 after them
  std::size_t count_ = 0;
  std::size_t position_ = 0;
  bool at_end_ = false;  // the end of the data has been met
  Owed owed_ = Owed::Nothing;
  std::string scratch_;
};

}  // namespace vornak
