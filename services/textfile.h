// Text files on channels 1-255: opened for INPUT, OUTPUT or APPEND, written line by line and
// read field by field (by the field reader).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "platform/lock_wait.h"
#include "services/field_reader.h"
#include "services/int16.h"
#include "services/shared_append.h"

namespace vornak {

struct DosName;

// New is APPEND to a file that must not be there yet, created exclusively: a name that another
// local user made meanwhile (a symbolic link included) is never written through.
enum class FileMode { Input, Output, Append, New };

// Waits for the lock of a file on the descriptor that another run holds.
using LockWaiter = std::function<LockWait(int fd)>;

// What the text files need of the run around them.
struct TextFileSetup {
  // The name (any case) of the one file whose APPEND channels keep spools, the answer log:
  // no other file has spools, so no spool of another file is ever taken in. Empty: none.
  std::string answer_log = {};
  // Waits for a lock that another run holds; without one, a close waits without end.
  LockWaiter wait_for_lock = {};
  // Whether the caller has gone (a hangup, SIGTERM): asked between the pieces of a copy of
  // another run's spool, which then stops.
  std::function<bool()> caller_gone = {};
  // Tells the SysOp one line (a spool set aside, a record left in its spool).
  std::function<void(const std::string& line)> tell_sysop = {};
  // Waits the time unless the caller goes first (then false): for a network client's caches,
  // before a delivery that a kill cut short is looked for again (see SharedAppend).
  std::function<bool(std::chrono::milliseconds)> pause = {};
};

class TextFiles {
 public:
  explicit TextFiles(FileSystem& fs, TextFileSetup setup = {});
  ~TextFiles();  // closes what is still open, without raising
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Each operation raises its run-time error (RuntimeError) when it fails, and then has not
  // taken effect, except that a full disk closes the channel and a close always frees it.

  // OUTPUT empties an existing file only at the channel's first disk write. APPEND writes over
  // a Ctrl-Z end mark (and the Ctrl-Z padding behind it) at the end of the file.
  void OPENFILE(std::string_view name, int channel, FileMode mode);
  // OPENFILE for a new file (FileMode::New), except that a name something already has is no
  // error: false, and nothing opened. Where that is another user's file (which a sticky
  // directory keeps there), the file system has told whose.
  bool open_new_file(std::string_view name, int channel);
  // Buffered. An OUTPUT channel writes each 512 bytes as they fill. An APPEND channel adds its
  // text at the close, whole and in one piece whatever its length, under the file's lock, in
  // append mode (where the file really ends), and syncs the file: other runs may add to the
  // same file at the same time, also from another machine, and no text of theirs lands inside
  // it. The answer log's channel holds up to 64 KiB in memory; past that each 64 KiB go to its
  // spool beside the file (NEWUSER.DAT.<tag>.SPL), so that memory stays flat, and so does what
  // it holds when the run waits for its caller (keep_held()): a run killed outright leaves what
  // reached the spool for the next run to add, as a text cut short. Where
  // the lock is held by someone else at the close, the text is made safe in the spool before
  // the wait, which the waiter ends (a hangup, or its time up: the text stays there). After its
  // own text, a run adds every spool that another run left and that it may take in (see
  // SharedAppend). Another file's channel holds all of its text, and writes it at the close
  // without the lock if it cannot be had. Where the file's last line has no line end (a run
  // killed while it wrote), the text starts on a line of its own.
  void WRITETEXT(int channel, std::string_view text, bool line_end);
  std::string_view READFIELD(int channel);  // valid until the channel is used again
  Int16 READNUMBER(int channel);            // rounded half to even
  bool ATEND(int channel);
  // The field reader of a channel open for INPUT (raises 62 for any other): for a program that
  // reads a whole file by the field rules, as vornak-answers reads the questions.
  FieldReader& fields(int channel);
  // Writes out the buffer and frees the channel; a channel not open (or outside 1-255) is left
  // alone without error.
  void CLOSEFILE(int channel);
  void CLOSEALL();  // closes every channel, then raises the first failure, if any
  // Whether the answer log's channel holds text that is only in memory; and putting it in the
  // channel's spool, written but not synced (a run killed afterwards leaves it on the board for
  // the next run), before a wait for the caller. Never raises: where it fails, the text stays
  // held for the close.
  bool holds_unkept() const { return unkept_; }
  void keep_held();
  // From now on a close never waits for a lock: a text whose lock another run holds stays in
  // its spool. For the end of a run (a hangup, the break key, the fatal stop).
  void stop_waiting();

  // A machine can lose a volume that other machines share while its caller answers. Asking the
  // volume's server costs a round trip, so it is done while the door waits for the caller
  // anyway (services/volume_watch.h), not at each line: look_at_volumes() asks whether each
  // APPEND channel's file can still be reached, and one that cannot refuses its next WRITETEXT
  // with the failure, once (the close then tries for itself). A channel whose file is on a disk
  // of this machine's own is never asked.
  bool has_volumes_to_watch() const;  // an APPEND channel open on a file system others may share
  void look_at_volumes();

 private:
  struct Channel;
  bool open_channel(std::string_view name, int channel, FileMode mode);  // false: a new name taken
  Channel& channel_for_io(int channel);  // raises 52 outside 1-255 or when not open
  // What the channel holds to disk (at the close: all of it to the file); a full disk closes
  // the channel.
  void write_out(int channel, bool closing);
  // The held bytes to disk, each returning the failure, if one.
  FileError output_out(Channel& ch);  // OUTPUT: at the channel's position
  FileError append_out(Channel& ch);  // APPEND: the whole text to the file, under its lock, synced
  struct Hold;
  // A descriptor that holds the lock, or the spool: the lock, waited for where another run
  // holds it, the text made safe in the spool first; where the wait ends without it, the text
  // stays there.
  Hold lock_or_spool(Channel& ch);
  // The file's lock on the channel's descriptor, opened again where it lost the file.
  FileResult<int> lock_descriptor(Channel& ch);
  bool put_in_spool(Channel& ch);  // all of the text, synced; whether the spool holds it
  FileError add_own(Channel& ch, SharedAppend& turn);  // the run's own text, from its spool if one
  LockWait wait(int fd);                               // for the lock another run holds
  void tell_sysop(const std::string& line);
  void release(int channel);  // closes the handle, ignoring failure, and frees it
  // Opens OUTPUT over an existing file as a new file beside it; false if none can be made.
  bool open_replacement(int channel, const DosName& dos);
  // Whether another run may have left a spool of the channel's file: so where the names of its
  // directory that this run read hold one, or where it read none there.
  bool spools_may_be_left(const Channel& ch) const;
  FileSystem& fs_;
  TextFileSetup setup_;
  KeptNames names_;  // of the directory of the run's last lookup
  bool waits_stopped_ = false;
  bool unkept_ = false;  // an answer log's channel holds text not yet in its spool
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace vornak
