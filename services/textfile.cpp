#include "services/textfile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/file_error.h"
#include "platform/path_parts.h"
#include "services/errors.h"
#include "services/shared_append.h"

namespace vornak {

namespace {

// What an OUTPUT channel writes at a time.
constexpr std::size_t kBlockSize = 512;
// What the answer log's APPEND channel holds in memory. A run's record in the answer log,
// shared by every node of the board, must reach it in one piece, so the channel keeps all of it
// until the close: 64 KiB hold 250 answers of 255 characters with their line ends and the
// header. Past that, each 64 KiB that fill go to the run's spool beside the file, and the spool
// goes to the file whole at the close: memory stays flat whatever the length. Another file's
// channel (a notice, the questions an editor writes) has no spool, and holds all of its text.
constexpr std::size_t kAppendLimit = 64 * 1024;
constexpr std::size_t kNoLimit = std::string::npos;
// The room an APPEND channel starts with: a record of a hundred short answers. Only a longer
// record grows it, so that a usual run touches no more of the heap than its record needs.
constexpr std::size_t kFirstAppendRoom = 4 * 1024;
constexpr int kChannels = 256;
// A log opened again at its close when its descriptor lost the file (see append_out).
constexpr int kMostLogOpens = 8;

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

bool forbidden_in_name(char c) {
  if (static_cast<unsigned char>(c) < 32) return true;
  return std::strchr("*?\"+,:;<=>[]|", c) != nullptr;
}

ErrorCode open_error(const FileError& error, FileMode mode) {
  switch (error.fault()) {
    case FileFault::Missing:
      return mode == FileMode::Input ? ErrorCode::FileNotFound : ErrorCode::PathNotFound;
    case FileFault::NotADirectory: return ErrorCode::PathNotFound;
    case FileFault::TooManyOpen:
    case FileFault::NoRoom: return ErrorCode::TooManyFiles;
    case FileFault::ReadOnly:
    case FileFault::Busy: return ErrorCode::PermissionDenied;
    case FileFault::DeviceError: return ErrorCode::DeviceIOError;
    case FileFault::NameTooLong: return ErrorCode::BadFileName;
    case FileFault::IsADirectory:
    case FileFault::NotRegularFile:
    case FileFault::Exists:
    case FileFault::TooLarge:
    case FileFault::Denied:
    case FileFault::NotPermitted:
    case FileFault::Stale:
    case FileFault::Exhausted:
    case FileFault::Held:
    case FileFault::NoLocks:
    case FileFault::NotSyncable:
    case FileFault::Unsupported:
    case FileFault::Refused:
    case FileFault::Other: return ErrorCode::PathFileAccessError;
  }
  return ErrorCode::PathFileAccessError;
}

// Failures of reading, writing and cutting a file that is open.
ErrorCode access_error(const FileError& error) {
  switch (error.fault()) {
    case FileFault::NoRoom:
    case FileFault::TooLarge: return ErrorCode::DiskFull;
    case FileFault::DeviceError: return ErrorCode::DeviceIOError;
    case FileFault::ReadOnly: return ErrorCode::PermissionDenied;
    default: return ErrorCode::PathFileAccessError;
  }
}

// An INPUT channel's file as the bytes its field reader takes.
class FileBytes final : public FieldReader::Source {
 public:
  FileBytes(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  std::size_t fill(char* into, std::size_t room) override {
    const auto got = fs_.read(fd_, into, static_cast<long>(room));
    if (!got.ok()) raise(access_error(got.error));
    return static_cast<std::size_t>(got.value);
  }

 private:
  FileSystem& fs_;
  int fd_;
};

}  // namespace

struct TextFiles::Channel {
  FileMode mode = FileMode::Input;
  std::string full_name;
  int fd = -1;
  // INPUT: the fields of the file.
  std::unique_ptr<FileBytes> bytes;
  std::unique_ptr<FieldReader> reader;
  // OUTPUT and APPEND: what was written and is not on the disk yet, at most `limit` bytes.
  std::string held;
  std::size_t limit = kBlockSize;
  bool must_empty = false;  // OUTPUT: the old contents are still there
  // APPEND: whether the file is on a file system other machines may share, and what the last
  // look at its volume found, if it failed.
  bool shared = false;
  FileError out_of_reach;
  bool made_new = false;    // APPEND: opened as NEW, a file that must not have existed
  bool keeps_ahead = true;  // APPEND with a spool: keep_held() may still put text there
  // APPEND: the file's path, and the spool that holds what did not stay in memory.
  std::string path;
  std::unique_ptr<Spool> spool;
  // OUTPUT over an existing file: the text goes to `replacement`, which takes the place of
  // `replaces` when the channel closes.
  std::string replacement;
  std::string replaces;
};

TextFiles::TextFiles(FileSystem& fs, TextFileSetup setup) : fs_(fs), setup_(std::move(setup)) {
  setup_.answer_log = ascii_upper(setup_.answer_log);
}

TextFiles::~TextFiles() {
  stop_waiting();
  for (int channel = 1; channel < kChannels; ++channel) {
    if (!channels_[channel]) continue;  // nothing to close, and no call for it
    try {
      CLOSEFILE(channel);
    } catch (...) {
    }
  }
}

void TextFiles::OPENFILE(std::string_view name, int channel, FileMode mode) {
  if (!open_channel(name, channel, mode)) raise(ErrorCode::PathFileAccessError);
}

bool TextFiles::open_new_file(std::string_view name, int channel) {
  return open_channel(name, channel, FileMode::New);
}

bool TextFiles::open_channel(std::string_view name, int channel, FileMode mode) {
  if (channel < 1 || channel >= kChannels || name.empty()) raise(ErrorCode::BadFileNameOrNumber);
  const std::size_t path_start = has_drive_prefix(name) ? 2 : 0;
  if (std::any_of(name.begin() + path_start, name.end(), forbidden_in_name))
    raise(ErrorCode::BadFileName);
  // A missing file that APPEND or NEW makes is made under the capitals, which its open finds
  // where another run has just made it.
  const DosName dos =
      resolve_dos_name(fs_, name, &names_, mode == FileMode::Append || mode == FileMode::New);
  if (dos.status == DosName::Status::BadDrive) raise(ErrorCode::DeviceUnavailable);
  if (channels_[channel]) raise(ErrorCode::FileAlreadyOpen);
  if (dos.status == DosName::Status::PathNotFound) raise(ErrorCode::PathNotFound);
  for (const auto& open : channels_) {
    if (open && open->full_name == dos.full_name &&
        !(open->mode == FileMode::Input && mode == FileMode::Input))
      raise(ErrorCode::FileAlreadyOpen);
  }
  // A new file's name that is taken is the open's to find, which tells whose it is.
  if (dos.exists && mode != FileMode::New) {
    // Checked here rather than left to open(2): root may write anything, but a file without
    // write bits is read-only for everyone, as under DOS.
    if (dos.info.is_directory) raise(ErrorCode::PathFileAccessError);
    if (mode != FileMode::Input && dos.info.read_only) raise(ErrorCode::PathFileAccessError);
  } else if (mode == FileMode::Input) {
    raise(ErrorCode::FileNotFound);
  }

  if (mode == FileMode::Output && dos.exists && open_replacement(channel, dos)) return true;

  // OUTPUT leaves the old contents until the first disk write.
  FileResult<int> fd;
  switch (mode) {
    case FileMode::Input: fd = fs_.open_for_reading(dos.path); break;
    case FileMode::Output: fd = fs_.open_for_writing(dos.path); break;
    case FileMode::Append: fd = fs_.open_for_appending(dos.path); break;
    case FileMode::New: fd = fs_.open_new(dos.path); break;
  }
  if (!fd.ok()) {
    if (mode == FileMode::New &&
        (fd.error.fault() == FileFault::Exists || fd.error.fault() == FileFault::Refused))
      return false;
    raise(open_error(fd.error, mode));
  }
  // A new file is written as APPEND writes: whole at the close, or not at all.
  const bool made_new = mode == FileMode::New;
  if (made_new) mode = FileMode::Append;

  auto opened = std::make_unique<Channel>();
  opened->mode = mode;
  opened->full_name = dos.full_name;
  opened->fd = fd.value;
  opened->must_empty = mode == FileMode::Output;
  if (mode == FileMode::Append) {
    const std::size_t slash = dos.full_name.find_last_of('\\');
    const bool answer_log =
        !setup_.answer_log.empty() &&
        dos.full_name.compare(slash + 1, std::string::npos, setup_.answer_log) == 0;
    opened->limit = answer_log ? kAppendLimit : kNoLimit;
    opened->path = dos.path;
    if (answer_log) opened->spool = std::make_unique<Spool>(fs_, dos.path);
    opened->shared = !fs_.length_is_exact(fd.value);
    opened->made_new = made_new;
  }
  // A text that outgrows the first room gets all of it at once (see WRITETEXT): growing by
  // doubling would leave each smaller block behind in the heap.
  if (mode != FileMode::Input) opened->held.reserve(std::min(opened->limit, kFirstAppendRoom));
  if (mode == FileMode::Input) {
    opened->bytes = std::make_unique<FileBytes>(fs_, fd.value);
    opened->reader = std::make_unique<FieldReader>(*opened->bytes);
  }
  channels_[channel] = std::move(opened);
  return true;
}

bool TextFiles::open_replacement(int channel, const DosName& dos) {
  // A file written anew replaces the old one only once it is whole, so that a write that fails
  // (a full disk) leaves the old contents as they were. Where no file can be made beside it,
  // the old one is emptied and written in place.
  auto made = fs_.open_replacement(dos.path);
  if (!made.ok()) return false;
  auto opened = std::make_unique<Channel>();
  opened->mode = FileMode::Output;
  opened->full_name = dos.full_name;
  opened->fd = made.value.fd;
  opened->replacement = std::move(made.value.path);
  // Through the SysOp's own link, the file it leads to: the link stays.
  opened->replaces = std::move(made.value.target);
  channels_[channel] = std::move(opened);
  return true;
}

void TextFiles::WRITETEXT(int channel, std::string_view text, bool line_end) {
  Channel& ch = channel_for_io(channel);
  if (ch.mode == FileMode::Input) raise(ErrorCode::BadFileMode);
  // The caller is told at the next line, rather than after typing all the rest for a record
  // nothing can keep. The statement fails whole: done again, it writes its text once.
  if (ch.out_of_reach.failed()) raise(access_error(std::exchange(ch.out_of_reach, FileError{})));
  // When a write fails, this call's bytes are dropped again, so that a retry of the statement
  // writes the text once (what already reached the disk stays there).
  std::size_t kept = ch.held.size();
  auto put = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::string_view part = bytes.substr(0, ch.limit - ch.held.size());
      if (ch.held.size() + part.size() > ch.held.capacity())
        ch.held.reserve(ch.limit != kNoLimit
                            ? ch.limit
                            : std::max(2 * ch.held.capacity(), ch.held.size() + part.size()));
      ch.held += part;
      bytes.remove_prefix(part.size());
      if (ch.held.size() < ch.limit) continue;
      try {
        write_out(channel, false);
      } catch (const RuntimeError&) {
        if (channels_[channel] && ch.held.size() > kept) ch.held.resize(kept);
        throw;
      }
      kept = 0;
    }
  };
  put(text);
  if (line_end) put("\r\n");
  if (ch.spool && !ch.held.empty()) unkept_ = true;
}

bool TextFiles::has_volumes_to_watch() const {
  for (const auto& ch : channels_)
    if (ch && ch->mode == FileMode::Append && ch->shared) return true;
  return false;
}

void TextFiles::look_at_volumes() {
  for (const auto& ch : channels_) {
    if (!ch || ch->mode != FileMode::Append || !ch->shared) continue;
    // Asked afresh of the server: a client that lost it fails, where its cache would answer.
    if (const auto reached = fs_.size(ch->fd); !reached.ok()) ch->out_of_reach = reached.error;
  }
}

std::string_view TextFiles::READFIELD(int channel) {
  return fields(channel).field();
}

Int16 TextFiles::READNUMBER(int channel) {
  return fields(channel).number();
}

bool TextFiles::ATEND(int channel) {
  Channel& ch = channel_for_io(channel);
  if (ch.mode != FileMode::Input) raise(ErrorCode::BadFileMode);
  return ch.reader->at_end();
}

void TextFiles::CLOSEFILE(int channel) {
  if (channel < 1 || channel >= kChannels || !channels_[channel]) return;
  const bool writing = channels_[channel]->mode != FileMode::Input;
  if (writing) {
    try {
      write_out(channel, true);
    } catch (const RuntimeError&) {
      // The channel is free after a close, whatever the disk said.
      if (channels_[channel]) release(channel);
      throw;
    } catch (...) {
      // A hangup or the break key while it waited for a lock: what the spool holds stays.
      if (channels_[channel]) {
        if (channels_[channel]->spool) channels_[channel]->spool->keep();
        release(channel);
      }
      throw;
    }
  }
  Channel& ch = *channels_[channel];
  const bool replacing = !ch.replacement.empty();
  // A replacement reaches the disk before it takes the old file's place, so that a crash
  // shows the old file or the new one, never one cut short or empty.
  FileError error = replacing ? fs_.sync(ch.fd).error : FileError{};
  if (const auto closed = fs_.close(ch.fd); !error.failed()) error = closed.error;
  if (replacing) {
    if (!error.failed()) error = fs_.replace(ch.replacement, ch.replaces).error;
    if (error.failed()) fs_.unlink(ch.replacement);  // the old file stays as it was
  }
  channels_[channel].reset();
  if (error.failed() && writing) raise(access_error(error));
}

void TextFiles::CLOSEALL() {
  std::exception_ptr first_failure;
  for (int channel = 1; channel < kChannels; ++channel) {
    if (!channels_[channel]) continue;
    try {
      CLOSEFILE(channel);
    } catch (const RuntimeError&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

FieldReader& TextFiles::fields(int channel) {
  Channel& ch = channel_for_io(channel);
  if (ch.mode != FileMode::Input) raise(ErrorCode::InputPastEnd);
  return *ch.reader;
}

TextFiles::Channel& TextFiles::channel_for_io(int channel) {
  if (channel < 1 || channel >= kChannels || !channels_[channel])
    raise(ErrorCode::BadFileNameOrNumber);
  return *channels_[channel];
}

void TextFiles::write_out(int channel, bool closing) {
  Channel& ch = *channels_[channel];
  const bool spooled = ch.spool && ch.spool->made();
  if (ch.held.empty() && !ch.must_empty && !(closing && spooled)) return;
  FileError error;
  if (ch.mode != FileMode::Append) {
    error = output_out(ch);
  } else if (closing) {
    error = append_out(ch);
  } else {
    error = ch.spool->add(ch.held, ch.fd);
    if (!error.failed()) ch.held.clear();
  }
  if (error.failed()) {
    const ErrorCode code = access_error(error);
    if (code == ErrorCode::DiskFull) release(channel);
    raise(code);
  }
}

FileError TextFiles::output_out(Channel& ch) {
  if (ch.must_empty) {
    if (auto cut = fs_.truncate(ch.fd, 0); !cut.ok()) return cut.error;
    ch.must_empty = false;
  }
  if (ch.held.empty()) return {};
  if (auto put = fs_.write(ch.fd, ch.held.data(), static_cast<long>(ch.held.size())); !put.ok())
    return put.error;
  ch.held.clear();
  return {};
}

// What a close has of the file's lock.
struct TextFiles::Hold {
  enum class Then { GoOn, Break, Hangup };
  static Hold lock() { return {true, false, Then::GoOn}; }
  static Hold spool() { return {false, true, Then::GoOn}; }
  static Hold none(Then then = Then::GoOn) { return {false, false, then}; }
  bool locked;
  bool in_spool;  // the text waits in the spool for a later run: nothing more to do
  Then then;      // once the text is in
};

FileError TextFiles::append_out(Channel& ch) {
  // Other runs may be adding to the same file, on this machine or on another that shares the
  // directory, as mail delivery agents add to a mailbox: each takes the lock, adds its record
  // whole, syncs and lets go. Only the answer log has spools.
  const Hold hold = lock_or_spool(ch);
  if (hold.in_spool) return {};
  SharedAppend turn(fs_, ch.fd, ch.path, hold.locked, !ch.shared,
                    {setup_.caller_gone, setup_.tell_sysop, setup_.pause});
  Spool* spool = ch.spool.get();
  std::vector<std::string> left =
      spool && spools_may_be_left(ch) ? turn.left_spools(spool) : std::vector<std::string>{};
  turn.finish_cut_delivery(left);  // the channel's buffer still holds the run's own text
  const FileError error = add_own(ch, turn);
  // Only once the run's own text is in: nothing of another's can cost it.
  if (!error.failed()) turn.add_left_spools(left, &ch.held);
  ch.held.clear();
  if (hold.locked) fs_.unlock(ch.fd);
  if (hold.then == Hold::Then::Break) throw BreakKey{};
  if (hold.then == Hold::Then::Hangup) throw Hangup{};
  return error;
}

TextFiles::Hold TextFiles::lock_or_spool(Channel& ch) {
  // A lock that someone else holds (stopped, stuck on a network, or any reader of the file
  // taking it) never holds this run's text hostage: the text is made safe in the spool first,
  // then the lock is waited for as any wait is, and a hangup or the wait's end then leaves the
  // text there for the next run. Without locks (a file system that has none), or without a
  // spool to leave the text in, we write all the same, but cut nothing and leave the spools of
  // others alone.
  const FileResult<int> tried = lock_descriptor(ch);
  if (tried.ok()) return Hold::lock();
  if (tried.error.fault() != FileFault::Held) return Hold::none();
  const bool safe = put_in_spool(ch);
  // The run is ending: whatever was made safe waits.
  const LockWait waited = waits_stopped_ ? LockWait::Busy : wait(ch.fd);
  if (waited == LockWait::Held) return Hold::lock();
  const Hold::Then then = waited == LockWait::Break    ? Hold::Then::Break
                          : waited == LockWait::Hangup ? Hold::Then::Hangup
                                                       : Hold::Then::GoOn;
  // Nowhere to keep the text meanwhile: it goes without the lock, in one write.
  if (!safe || waited == LockWait::NoLocks || waited == LockWait::Lost) return Hold::none(then);
  if (then == Hold::Then::Break) throw BreakKey{};
  if (then == Hold::Then::Hangup) throw Hangup{};
  if (!waits_stopped_)
    tell_sysop(ch.path + ": its lock was held by another process for " +
               std::to_string(kLongestLockWait.count()) + " seconds; the record waits in " +
               ch.spool->path() + " for a later run");
  ch.spool->keep();
  return Hold::spool();
}

FileResult<int> TextFiles::lock_descriptor(Channel& ch) {
  FileResult<int> tried = fs_.try_lock(ch.fd);
  // Another machine created the file at the same moment and its create won at the server: this
  // descriptor's file is not the one the others add to, and takes no lock. The name leads to
  // that one. A file that had to be new is never opened so again.
  for (int opened = 1;
       !tried.ok() && descriptor_lost(tried.error) && !ch.made_new && opened <= kMostLogOpens;
       ++opened) {
    const FileResult<int> again = fs_.open_for_appending(ch.path);
    if (!again.ok()) break;
    fs_.close(ch.fd);
    ch.fd = again.value;
    tried = fs_.try_lock(ch.fd);
  }
  return tried;
}

bool TextFiles::put_in_spool(Channel& ch) {
  Spool* spool = ch.spool.get();
  if (!spool || spool->add(ch.held, ch.fd).failed() || spool->sync().failed()) return false;
  ch.held.clear();
  return spool->made();
}

FileError TextFiles::add_own(Channel& ch, SharedAppend& turn) {
  Spool* spool = ch.spool.get();
  if (!spool || !spool->made()) {
    const FileError error = turn.add_text(ch.held);
    if (!error.failed()) ch.held.clear();
    return error;
  }
  FileError error = spool->add(ch.held, ch.fd);
  if (!error.failed()) {
    ch.held.clear();
    error = turn.add_spool(spool->fd(), &ch.held);
    ch.held.clear();
  }
  // Delivered, it goes before the lock does; undelivered, it stays for a later run.
  if (!error.failed())
    spool->discard();
  else
    spool->keep();
  return error;
}

bool TextFiles::spools_may_be_left(const Channel& ch) const {
  // Where the length is exact, a delivery that a kill cut short at the log's end is finished
  // before the run's own text, and only the spools tell of one: even a run that began before
  // that spool was made looks. Elsewhere a spool is left by a run that ends while its lock on
  // the log is held by another, and by a run killed while it held one; either happens before
  // a later run reads the directory's names for its first lookup, so that run sees it there
  // and takes it in. What is left after this run's look waits for the next run, as it would
  // have had this run ended a moment before.
  if (!ch.shared) return true;
  if (names_.directory != directory_of(ch.path)) return true;
  return holds_spool(ch.path, names_.names, ch.spool && ch.spool->made() ? ch.spool->path() : "");
}

LockWait TextFiles::wait(int fd) {
  if (setup_.wait_for_lock) return setup_.wait_for_lock(fd);
  return fs_.lock(fd).ok() ? LockWait::Held : LockWait::NoLocks;
}

void TextFiles::tell_sysop(const std::string& line) {
  if (setup_.tell_sysop) setup_.tell_sysop(line);
}

void TextFiles::keep_held() {
  unkept_ = false;
  for (const auto& ch : channels_) {
    if (!ch || !ch->spool || ch->held.empty() || !ch->keeps_ahead) continue;
    // A spool that cannot be made or written (a board directory the run may not write in) is
    // not tried again at every wait: the text goes at the close, as a redirected run's does.
    if (ch->spool->add(ch->held, ch->fd).failed()) {
      ch->keeps_ahead = false;
      continue;
    }
    // Kept: the channel's room stays for the rest of the text.
    ch->held.clear();
  }
}

void TextFiles::stop_waiting() {
  waits_stopped_ = true;
}

void TextFiles::release(int channel) {
  Channel& ch = *channels_[channel];
  // A spool not yet kept holds part of a text that failed (a full disk) and is not wanted.
  if (ch.spool) ch.spool->discard();
  fs_.close(ch.fd);
  if (!ch.replacement.empty()) fs_.unlink(ch.replacement);  // the old file stays as it was
  channels_[channel].reset();
}

}  // namespace vornak
