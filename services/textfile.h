// Text files on channels 1-255: opened for INPUT, OUTPUT or APPEND, written line by line and
// read field by field (by the field reader).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "services/field_reader.h"
#include "services/int16.h"

namespace vornak {

struct DosName;

// New is APPEND to a file that must not be there yet, created exclusively: a name that another
// local user made meanwhile (a symbolic link included) is never written through.
enum class FileMode { Input, Output, Append, New };

class TextFiles {
 public:
  explicit TextFiles(FileSystem& fs);
  ~TextFiles();  // closes what is still open, without raising
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Each operation raises its run-time error (RuntimeError) when it fails, and then has not
  // taken effect, except that a full disk closes the channel and a close always frees it.

  // OUTPUT empties an existing file only at the channel's first disk write. APPEND writes over
  // a Ctrl-Z end mark (and the Ctrl-Z padding behind it) at the end of the file.
  void OPENFILE(std::string_view name, int channel, FileMode mode);
  // Buffered. An OUTPUT channel writes each 512 bytes as they fill. An APPEND channel holds up
  // to 64 KiB and writes them at the close, in one piece, under the file's lock, in append mode
  // (where the file really ends), and syncs the file: other runs may add to the same file at
  // the same time, also from another machine, and no text of theirs lands inside it. Where the
  // file's last line has no line end (a run killed while it wrote), the text starts on a line
  // of its own. A process killed before the close leaves nothing of the text in the file. Past
  // 64 KiB it writes each 64 KiB as they fill, in the same way.
  void WRITETEXT(int channel, std::string_view text, bool line_end);
  std::string_view READFIELD(int channel);  // valid until the channel is used again
  Int16 READNUMBER(int channel);  // rounded half to even
  bool ATEND(int channel);
  // Writes out the buffer and frees the channel; a channel not open (or outside 1-255) is left
  // alone without error.
  void CLOSEFILE(int channel);
  void CLOSEALL();  // closes every channel, then raises the first failure, if any

 private:
  struct Channel;
  Channel& channel_for_io(int channel);  // raises 52 outside 1-255 or when not open
  FieldReader& reader_for(int channel);  // raises 62 for a channel not open for INPUT
  void write_out(int channel);  // what the channel holds to disk; a full disk closes the channel
  // The held bytes to disk, each returning the errno of a failure.
  int output_out(Channel& ch);  // OUTPUT: at the channel's position
  int append_out(Channel& ch);  // APPEND: at the end of the file, under its lock, synced
  int append_locked(Channel& ch, bool locked);  // the same, the lock taken or not to be had
  // Cuts a failed append's bytes off again where they are provably its own.
  void take_back(int fd, bool end_known, long long end, long long written);
  // What the last bytes of a file said to hold `end` bytes show.
  struct Tail {
    bool seen = false;   // the file ends where its length says
    long long mark = 0;  // where a Ctrl-Z end mark and its padding begin; else the end
    int last_byte = -1;  // the byte before the mark; -1 when none or not in the window
  };
  SysResult<Tail> look_at_end(int fd, long long end);
  void release(int channel);  // closes the handle, ignoring failure, and frees it
  // Opens OUTPUT over an existing file as a new file beside it; false if none can be made.
  bool open_replacement(int channel, const DosName& dos);
  FileSystem& fs_;
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace vornak
