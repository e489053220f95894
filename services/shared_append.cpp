#include "services/shared_append.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/ascii.h"
#include "platform/path_parts.h"

namespace vornak {

namespace {

constexpr char kCtrlZ = 26;
// A DOS end-of-file mark and the padding behind it sit within the last 128 bytes (one record).
constexpr long kEndMarkWindow = 128;
// What goes from a spool to the file at a time; between two pieces of another run's spool, the
// copy looks whether the caller has gone.
constexpr long kCopyPiece = 64 * 1024;
// The .BAD names a spool set aside is given in turn, should earlier ones have them.
constexpr int kMostSetAsideNames = 10;

// The spool's first line: "VNKSPOOL", where in the file a delivery of it began ("-" before
// any), and the length of the line end that delivery put before the text, or "+" where the
// file's length is only a claim (a network client's): the delivery began there or after;
// 33 bytes.
constexpr std::string_view kHeaderTag = "VNKSPOOL ";
constexpr std::size_t kStartWidth = 20;
constexpr long kHeaderSize = static_cast<long>(kHeaderTag.size() + kStartWidth + 4);
constexpr char kAtOrAfter = '+';
// The text is in the file whole; only the spool's removal was still to come.
constexpr char kDelivered = '=';
// How long a network client may answer from its caches (GlusterFS's metadata cache and FUSE's
// attributes keep 1 s as shipped): a delivery that another machine began and a kill cut short
// may be seen only after it.
constexpr std::chrono::milliseconds kClientCacheTime{1500};
// What of a spool's text is looked for where a delivery that began at or after a place went.
constexpr long kNeedle = 512;

std::string header(long long start, std::size_t lead, char mark = 0) {
  const std::string field = start < 0 ? "-" : std::to_string(start);
  std::string line(kHeaderTag);
  line += std::string(kStartWidth - field.size(), ' ') + field;
  line += ' ';
  line += mark != 0 ? mark : static_cast<char>('0' + lead);
  line += "\r\n";
  return line;
}

struct Header {
  bool whole = false;
  long long start = -1;  // where a delivery began; -1 before any
  long long lead = 0;
  bool at_or_after = false;  // `start` is only where it began at the earliest
  bool delivered = false;    // all of the text went
};

Header parse_header(const char* bytes, long size) {
  Header h;
  if (size != kHeaderSize || std::string_view(bytes, kHeaderTag.size()) != kHeaderTag) return h;
  const std::string_view rest(bytes + kHeaderTag.size(), kStartWidth + 4);
  if (rest.substr(kStartWidth + 2) != "\r\n" || rest[kStartWidth] != ' ') return h;
  const char lead = rest[kStartWidth + 1];
  h.at_or_after = lead == kAtOrAfter;
  h.delivered = lead == kDelivered;
  if ((lead < '0' || lead > '2') && !h.at_or_after && !h.delivered) return h;
  std::string_view field = rest.substr(0, kStartWidth);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (field.empty()) return h;
  if (field != "-") {
    long long start = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return h;
      start = start * 10 + (c - '0');
    }
    h.start = start;
  }
  h.whole = true;
  h.lead = h.at_or_after || h.delivered ? 0 : lead - '0';
  return h;
}

// Reads exactly `size` bytes at `at`, or fails (a device error for a file shorter than that).
FileError read_exactly(FileSystem& fs, int fd, long long at, char* buffer, long size) {
  for (long got = 0; got < size;) {
    const auto r = fs.read_at(fd, at + got, buffer + got, size - got);
    if (!r.ok()) return r.error;
    if (r.value == 0) return FileError::device_error();
    got += r.value;
  }
  return {};
}

}  // namespace

std::string spool_prefix(const std::string& target_path) {
  return path_beside(target_path, ascii_upper(name_of(target_path))) + ".";
}

namespace {

// NEWUSER.DAT.4711.SPL beside NEWUSER.DAT: `name_prefix` (NEWUSER.DAT.), a tag, kSpoolSuffix.
bool is_spool_name(std::string_view name_prefix, std::string_view name) {
  if (name.size() <= name_prefix.size() + kSpoolSuffix.size() ||
      name.compare(0, name_prefix.size(), name_prefix) != 0 ||
      name.compare(name.size() - kSpoolSuffix.size(), kSpoolSuffix.size(), kSpoolSuffix) != 0)
    return false;
  // The tag is a number (and a count after a hyphen): NEWUSER.DAT.OLD.4711.SPL is the spool of
  // another file.
  const std::string_view tag =
      name.substr(name_prefix.size(), name.size() - name_prefix.size() - kSpoolSuffix.size());
  return tag.find_first_not_of("0123456789-") == std::string_view::npos;
}

}  // namespace

bool holds_spool(const std::string& target_path, const std::vector<std::string>& names,
                 const std::string& own_path) {
  const std::string prefix = spool_prefix(target_path);
  const std::string_view name_prefix = name_of(prefix);
  const std::string_view own_name = name_of(own_path);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return is_spool_name(name_prefix, name) && (own_path.empty() || name != own_name);
  });
}

Spool::Spool(FileSystem& fs, std::string target_path) : fs_(fs), target_(std::move(target_path)) {}

Spool::~Spool() {
  keep();
}

FileError Spool::make(int target_fd) {
  const std::string prefix = spool_prefix(target_);
  const std::string suffix(kSpoolSuffix);
  const std::string first = header(-1, 0);
  // Where it can, the spool gets its name only once it is locked and holds its first line, so
  // that a run killed in the middle of making it leaves nothing behind.
  const auto unnamed = fs_.open_unnamed(directory_of(prefix));
  if (unnamed.ok()) {
    const int fd = unnamed.value;
    FileError error = fs_.try_lock(fd).error;
    if (!error.failed()) error = fs_.share_with_writers_of(fd, target_fd).error;
    if (!error.failed())
      error = fs_.write_at(fd, 0, first.data(), static_cast<long>(first.size())).error;
    auto named = !error.failed() ? fs_.name_unnamed(fd, prefix, suffix) : FileResult<std::string>{};
    if (!error.failed() && named.ok()) {
      fd_ = fd;
      path_ = std::move(named.value);
      size_ = kHeaderSize;
      return {};
    }
    fs_.close(fd);
    // A write that failed (a full disk) fails the named way too; a name that could not be
    // given (no /proc to link from) may still be had that way.
    if (error.failed()) return error;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto made = fs_.open_unique(prefix, suffix);
    if (!made.ok()) return made.error;
    // Between the making and the lock, a run adding the spools that were left may have taken
    // this one's lock: it leaves a spool without its first line alone, and so does this run.
    if (fs_.try_lock(made.value.fd).ok()) {
      auto put = fs_.write_at(made.value.fd, 0, first.data(), static_cast<long>(first.size()));
      if (put.ok()) put.error = fs_.share_with_writers_of(made.value.fd, target_fd).error;
      if (put.ok()) {
        fd_ = made.value.fd;
        path_ = std::move(made.value.path);
        size_ = kHeaderSize;
        return {};
      }
      fs_.unlink(made.value.path);
      fs_.close(made.value.fd);
      return put.error;
    }
    fs_.unlink(made.value.path);
    fs_.close(made.value.fd);
  }
  return FileError::exists();
}

FileError Spool::add(std::string_view bytes, int target_fd) {
  if (bytes.empty()) return {};
  if (!made()) {
    if (const FileError error = make(target_fd); error.failed()) return error;
  }
  const auto put = fs_.write_at(fd_, size_, bytes.data(), static_cast<long>(bytes.size()));
  if (!put.ok()) {
    fs_.truncate(fd_, size_);
    return put.error;
  }
  size_ += static_cast<long long>(bytes.size());
  return {};
}

FileError Spool::sync() {
  if (!made()) return {};
  return fs_.sync(fd_).error;
}

void Spool::keep() {
  if (!made()) return;
  fs_.close(fd_);
  fd_ = -1;
}

void Spool::discard() {
  if (!made()) return;
  // Removed before its lock goes, so that no other run can take it for one that was left.
  fs_.unlink(path_);
  keep();
}

struct SharedAppend::Tail {
  bool seen = false;   // the file ends where its length says
  long long mark = 0;  // where a Ctrl-Z end mark and its padding begin; else the end
  int last_byte = -1;  // the byte before the mark; -1 when none or not in the window
};

struct SharedAppend::Start {
  long long end = 0;      // what the file holds before the text (as told)
  bool seen = false;      // `end` was confirmed by the bytes there
  std::string_view lead;  // the line end that goes before the text
};

struct SharedAppend::Copy {
  enum class Outcome {
    Done,     // all of the text is in the file (the sync's failure in `error`, if one)
    NotCut,   // CutOnly: the file does not end in a cut delivery of it; nothing was done
    Stopped,  // the caller went; what this copy wrote is taken back where it can be
    Failed,   // `error`; what this copy wrote is taken back where it can be
  };
  Copy(Outcome how = Outcome::Done, FileError failure = {}, bool spools = false)
      : outcome(how), error(failure), unreadable(spools) {}
  Outcome outcome;
  FileError error;
  bool unreadable;  // the failure was the spool's
};

SharedAppend::SharedAppend(FileSystem& fs, int fd, std::string path, bool locked, bool length_exact,
                           Hooks hooks)
    : fs_(fs),
      fd_(fd),
      path_(std::move(path)),
      locked_(locked),
      // Where the length is exact and the lock held, the end seen is this run's to cut at.
      may_cut_(locked && length_exact),
      hooks_(std::move(hooks)) {}

FileResult<SharedAppend::Tail> SharedAppend::look_at_end(long long end) {
  // Only a Ctrl-Z followed by nothing but Ctrl-Z is an end mark; one inside the data may be
  // part of something a caller typed, and is kept. One byte more than the window is asked for,
  // so that the read shows whether the file really ends where its length said.
  Tail tail;
  const long window = static_cast<long>(std::min<long long>(end, kEndMarkWindow));
  char bytes[kEndMarkWindow + 1];
  long got = 0;
  // A regular file's read comes back short only at its end.
  for (long asked = window + 1; asked > 0;) {
    auto r = fs_.read_at(fd_, end - window + got, bytes + got, asked);
    if (!r.ok()) return {tail, r.error};
    got += r.value;
    if (r.value < asked) break;
    asked -= r.value;
  }
  tail.mark = end;
  if (got != window) return {tail, {}};  // longer or shorter than claimed: not seen
  tail.seen = true;
  long mark = window;
  while (mark > 0 && bytes[mark - 1] == kCtrlZ) --mark;
  tail.mark = end - window + mark;
  if (mark > 0) tail.last_byte = static_cast<unsigned char>(bytes[mark - 1]);
  return {tail, {}};
}

FileResult<SharedAppend::Start> SharedAppend::start_at_end() {
  Start start;
  const auto claimed = fs_.size(fd_);
  if (!claimed.ok()) return {start, claimed.error};
  start.end = claimed.value;
  const auto tail = look_at_end(start.end);
  if (!tail.ok()) return {start, tail.error};
  start.seen = tail.value.seen;
  if (!start.seen) return {start, {}};
  if (may_cut_ && tail.value.mark < start.end) {
    // The Ctrl-Z padding goes, and the text takes its place.
    if (auto cut = fs_.truncate(fd_, tail.value.mark); !cut.ok()) return {start, cut.error};
    start.end = tail.value.mark;
  }
  // A record cut short by a kill has no line end; the next one starts on a line of its own,
  // so that a reader that goes by lines still finds it.
  if (tail.value.last_byte >= 0 && tail.value.last_byte != '\n')
    start.lead = tail.value.last_byte == '\r' ? "\n" : "\r\n";
  return {start, {}};
}

bool SharedAppend::take_back(long long end, long long written) {
  // The file never keeps half of a text: what got there goes again, but only where the bytes
  // behind the end are provably this write's own (the end was seen, exact and locked, and the
  // file is longer by exactly what was written). Otherwise they stay, as a kill would leave
  // them, and the next text starts on a line of its own.
  if (!may_cut_) return false;
  const auto now = fs_.size(fd_);
  return now.ok() && now.value == end + written && fs_.truncate(fd_, end).ok();
}

FileError SharedAppend::finish() {
  // A file that cannot be synced (a device) has nothing to keep.
  const auto synced = fs_.sync(fd_);
  return synced.error.fault() == FileFault::NotSyncable ? FileError{} : synced.error;
}

FileError SharedAppend::add_text(std::string_view text) {
  if (text.empty()) return {};
  const auto start = start_at_end();
  if (!start.ok()) return start.error;
  long long written = 0;
  for (const std::string_view part : {start.value.lead, text}) {
    if (part.empty()) continue;
    const auto put = fs_.append(fd_, part.data(), static_cast<long>(part.size()));
    written += put.value;
    if (!put.ok()) {
      if (start.value.seen) take_back(start.value.end, written);
      return put.error;
    }
  }
  return finish();
}

bool SharedAppend::holds_spool_part(long long at, int spool_fd, long long from, long long count,
                                    std::string& buffer) {
  const long half = static_cast<long>(buffer.size() / 2);
  char* mine = buffer.data();
  char* theirs = buffer.data() + half;
  for (long long done = 0; done < count;) {
    const long n = static_cast<long>(std::min<long long>(half, count - done));
    if (read_exactly(fs_, fd_, at + done, mine, n).failed()) return false;
    if (read_exactly(fs_, spool_fd, from + done, theirs, n).failed()) return false;
    if (std::memcmp(mine, theirs, static_cast<std::size_t>(n)) != 0) return false;
    done += n;
  }
  return true;
}

FileError SharedAppend::add_spool(int spool_fd, std::string* scratch) {
  return copy_spool(spool_fd, scratch, Pass::All, false).error;
}

struct SharedAppend::Head {
  Header first;
  long long size = 0;  // the spool's, its first line included
  long long text() const { return size - kHeaderSize; }
};

struct SharedAppend::Resume {
  enum class Kind {
    Anew,       // no delivery of it is in the file: all of the text goes
    Cut,        // the file ends with the first `done` bytes of the text: the rest goes
    Delivered,  // the file holds all of it: nothing goes
    Stopped,    // the caller went while it waited for a client's caches
    Failed,     // `error`
  };
  Resume(Kind how = Kind::Anew, FileError failure = {}) : kind(how), error(failure) {}
  Kind kind;
  FileError error;
  long long done = 0;
  long long claimed = 0;  // the file's length as told, asked for only where a delivery began
};

SharedAppend::Copy SharedAppend::copy_spool(int spool_fd, std::string* scratch, Pass pass,
                                            bool hear_caller) {
  // The copy goes through the caller's buffer where it lends one (the channel's own, already
  // in memory), so that a long record costs no memory more.
  std::string own_buffer;
  std::string& buffer = scratch ? *scratch : own_buffer;
  buffer.resize(std::max<std::size_t>(buffer.capacity(), kCopyPiece));
  const auto head = read_head(spool_fd);
  if (!head.ok()) return {Copy::Outcome::Failed, head.error, true};
  const Copy nothing{pass == Pass::CutOnly ? Copy::Outcome::NotCut : Copy::Outcome::Done};
  // A spool made in the instant its run ended has nothing in it yet.
  if (!head.value.first.whole || head.value.text() <= 0) return nothing;
  const Resume resume = resume_point(spool_fd, head.value, buffer);
  switch (resume.kind) {
    case Resume::Kind::Delivered: return {};
    case Resume::Kind::Stopped: return {Copy::Outcome::Stopped};
    case Resume::Kind::Failed: return {Copy::Outcome::Failed, resume.error};
    case Resume::Kind::Anew:
      if (pass == Pass::CutOnly) return nothing;
      break;
    case Resume::Kind::Cut: break;
  }
  return deliver(spool_fd, head.value, resume, hear_caller, buffer);
}

FileResult<SharedAppend::Head> SharedAppend::read_head(int spool_fd) {
  Head head;
  const auto size = fs_.size(spool_fd);
  char first[kHeaderSize];
  const long count = static_cast<long>(std::min<long long>(size.value, kHeaderSize));
  if (!size.ok() || read_exactly(fs_, spool_fd, 0, first, count).failed())
    return {head, FileError::device_error()};
  head.first = parse_header(first, count);
  head.size = size.value;
  return {head, {}};
}

SharedAppend::Resume SharedAppend::resume_point(int spool_fd, const Head& head,
                                                std::string& buffer) {
  // A run killed while it delivered this spool: where the file holds the whole text from where
  // the first line says the delivery began, it was delivered, and nothing goes again (other
  // records may follow it). Where the file still ends with the first part of the text, only
  // the rest goes. Anything else is a delivery still to make, whole.
  // (The file's length is asked for only then: a round trip to the server on a network file
  // system, with the lock held.)
  const Header& h = head.first;
  Resume resume;
  if (h.start >= 0) {
    const auto size = fs_.size(fd_);
    if (!size.ok()) return {Resume::Kind::Failed, size.error};
    resume.claimed = size.value;
  }
  if (locked_ && h.delivered) return {Resume::Kind::Delivered};
  if (locked_ && h.start >= 0 && h.at_or_after)
    return searched_resume(spool_fd, head, resume, buffer);
  if (!may_cut_ || h.start < 0 || resume.claimed <= h.start) return resume;
  const long long there = resume.claimed - h.start - h.lead;
  const long long part = std::min(there, head.text());
  if (part <= 0 || (part != head.text() && part != there) ||
      !holds_spool_part(h.start + h.lead, spool_fd, kHeaderSize, part, buffer))
    return resume;
  resume.kind = part == head.text() ? Resume::Kind::Delivered : Resume::Kind::Cut;
  resume.done = part;
  return resume;
}

SharedAppend::Resume SharedAppend::searched_resume(int spool_fd, const Head& head, Resume resume,
                                                   std::string& buffer) {
  // Where the length was only a claim, the file is searched from there for the text; where
  // it is not found, once more when the client's caches have had their time.
  Found found = find_delivery(head.first.start, spool_fd, head.text(), buffer);
  if (found.kind == Found::Kind::None && !may_cut_ && !paused_ && hooks_.pause) {
    paused_ = true;
    if (!hooks_.pause(kClientCacheTime)) {
      stopped_ = true;
      return {Resume::Kind::Stopped};
    }
    fs_.size(fd_);  // the client asks its server again
    found = find_delivery(head.first.start, spool_fd, head.text(), buffer);
  }
  if (found.kind == Found::Kind::Whole) return {Resume::Kind::Delivered};
  if (found.kind == Found::Kind::Cut) {
    resume.kind = Resume::Kind::Cut;
    resume.done = found.part;
  }
  return resume;
}

SharedAppend::Copy SharedAppend::deliver(int spool_fd, const Head& head, const Resume& resume,
                                         bool hear_caller, std::string& buffer) {
  const bool resumed = resume.kind == Resume::Kind::Cut;
  const auto begun = resumed ? FileResult<Start>{{resume.claimed, true, {}}, {}} : begin(spool_fd);
  if (!begun.ok()) return {Copy::Outcome::Failed, begun.error};
  const Start& start = begun.value;
  long long written = 0;
  // What a copy that does not finish leaves: nothing of its own, where that can be proved. A
  // resumed delivery goes back to where it began, so that the run's own text never follows
  // half of it; the spool's first line then says that no delivery of it began.
  auto undo = [&](Copy copy) {
    // A delivery found by searching is never cut: where it began is not known exactly.
    const Header& h = head.first;
    const bool taken_back =
        resumed ? !h.at_or_after && take_back(h.start, resume.claimed - h.start + written)
                : start.seen && take_back(start.end, written);
    if (taken_back) write_header(spool_fd, header(-1, 0));
    return copy;
  };
  char* piece = buffer.data();
  const long room = static_cast<long>(buffer.size()) - 2;  // the line end before the first
  std::size_t lead = start.lead.size();
  if (lead > 0) std::memcpy(piece, start.lead.data(), lead);
  for (long long at = kHeaderSize + resume.done; at < head.size;) {
    if (hear_caller && hooks_.caller_gone && hooks_.caller_gone())
      return undo({Copy::Outcome::Stopped});
    const long n = static_cast<long>(std::min<long long>(room, head.size - at));
    if (const FileError error = read_exactly(fs_, spool_fd, at, piece + lead, n); error.failed())
      return undo({Copy::Outcome::Failed, error, true});
    const auto put = fs_.append(fd_, piece, static_cast<long>(lead) + n);
    written += put.value;
    if (!put.ok()) return undo({Copy::Outcome::Failed, put.error});
    at += n;
    lead = 0;
  }
  // Where the file's length is only a claim, a kill from here on must not leave the spool to be
  // searched for: it says that all of it went.
  if (locked_ && !may_cut_) write_header(spool_fd, header(start.end, 0, kDelivered));
  return {Copy::Outcome::Done, finish()};
}

FileResult<SharedAppend::Start> SharedAppend::begin(int spool_fd) {
  const auto start = start_at_end();
  if (!start.ok()) return start;
  // Before the first byte goes: a kill from here on leaves the spool telling where its
  // delivery began, exactly where the length is exact, else at the earliest.
  if (locked_) {
    const bool exact = may_cut_ && start.value.seen;
    write_header(spool_fd,
                 header(start.value.end, start.value.lead.size(), exact ? 0 : kAtOrAfter));
  }
  return start;
}

void SharedAppend::write_header(int spool_fd, const std::string& line) {
  fs_.write_at(spool_fd, 0, line.data(), static_cast<long>(line.size()));
}

SharedAppend::Found SharedAppend::find_delivery(long long from, int spool_fd, long long text,
                                                std::string& buffer) {
  // The file is read from `from` to where its reads end (not its claimed length), looking for
  // the first bytes of the text; where they are, the rest is compared. The text there whole is
  // a delivery made; the file ending inside it, one cut short; anything else, none.
  Found found;
  const long needle_size = static_cast<long>(std::min<long long>(text, kNeedle));
  std::string needle(static_cast<std::size_t>(needle_size), '\0');
  if (read_exactly(fs_, spool_fd, kHeaderSize, needle.data(), needle_size).failed()) return found;
  std::string window;  // the file's bytes from `window_at`
  long long window_at = from;
  char piece[8192];
  for (long long at = from;;) {
    const auto got = fs_.read_at(fd_, at, piece, sizeof piece);
    if (!got.ok()) return found;
    const bool end = got.value == 0;
    window.append(piece, static_cast<std::size_t>(got.value));
    at += got.value;
    // Each place the first bytes begin (or, at the file's end, a start of them does).
    for (std::size_t i = 0; i < window.size(); ++i) {
      const std::size_t have = std::min(window.size() - i, needle.size());
      if (have < needle.size() && !end) {
        // Not enough read yet to tell: kept for the next piece.
        window.erase(0, i);
        window_at += static_cast<long long>(i);
        break;
      }
      if (window.compare(i, have, needle, 0, have) != 0) continue;
      const long long place = window_at + static_cast<long long>(i);
      long long same = 0;  // how much of the text the file holds from `place`
      const long half = static_cast<long>(buffer.size() / 2);
      bool differs = false;
      while (same < text) {
        const long n = static_cast<long>(std::min<long long>(half, text - same));
        const auto mine = fs_.read_at(fd_, place + same, buffer.data(), n);
        if (!mine.ok()) return found;
        if (mine.value == 0) break;  // the file ends here
        if (read_exactly(fs_, spool_fd, kHeaderSize + same, buffer.data() + half, mine.value)
                .failed())
          return found;
        if (std::memcmp(buffer.data(), buffer.data() + half,
                        static_cast<std::size_t>(mine.value)) != 0) {
          differs = true;
          break;
        }
        same += mine.value;
      }
      if (differs || same == 0) continue;
      found.kind = same == text ? Found::Kind::Whole : Found::Kind::Cut;
      found.part = same;
      return found;
    }
    if (end) return found;
  }
}

std::vector<std::string> SharedAppend::left_spools(const Spool* own) {
  std::vector<std::string> paths;
  if (!locked_) return paths;  // without the lock, two runs could add the same spool
  const std::string prefix = spool_prefix(path_);
  const std::string_view name_prefix = name_of(prefix);
  const auto names = fs_.list(directory_of(prefix));
  if (!names.ok()) return paths;
  for (const std::string& name : names.value) {
    if (!is_spool_name(name_prefix, name)) continue;
    std::string path = path_beside(prefix, name);
    if (own && own->made() && own->path() == path) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

SharedAppend::Left SharedAppend::take_in(const std::string& path, Pass pass, std::string* scratch) {
  const bool first_pass = pass == Pass::CutOnly;
  const auto opened = fs_.open_left_file(path, fd_);
  if (!opened.ok()) {
    // Gone meanwhile (another run delivered it), or not this run's to read.
    if (first_pass) return Left::Keep;
    if (opened.error.fault() != FileFault::Missing)
      tell(path + ": not delivered: cannot be opened (" + opened.error.text() +
           "); left where it is");
    return Left::Dealt;
  }
  if (opened.value.fd < 0) {
    // Judged by its name alone: the first pass, before the run's own text, costs no more.
    if (first_pass) return Left::Keep;
    set_aside(path, opened.value.refusal);
    return Left::Dealt;
  }
  const int fd = opened.value.fd;
  Left left = Left::Dealt;
  char first[kHeaderSize];
  // A spool whose lock is held belongs to a run that is still going; one without its first
  // line was made in the instant its run ended, and holds nothing yet.
  if (fs_.try_lock(fd).ok() && !read_exactly(fs_, fd, 0, first, kHeaderSize).failed() &&
      parse_header(first, kHeaderSize).whole) {
    const auto refusal = fs_.copy_refusal(fd, fd_);
    if (!refusal.ok() || !refusal.value.empty()) {
      if (first_pass) {
        left = Left::Keep;
      } else {
        set_aside(path, refusal.ok() ? refusal.value
                                     : "cannot be looked at (" + refusal.error.text() + ")");
      }
    } else {
      const Copy copy = copy_spool(fd, scratch, pass, true);
      switch (copy.outcome) {
        case Copy::Outcome::Done:
          // Where the sync failed, it stays: the next run finds it there whole, and removes it.
          if (!copy.error.failed()) fs_.unlink(path);
          break;
        case Copy::Outcome::NotCut: left = Left::Keep; break;
        case Copy::Outcome::Stopped:
          stopped_ = true;
          left = Left::Stop;
          break;
        case Copy::Outcome::Failed:
          set_aside(path, (copy.unreadable ? "cannot be read (" : "the log cannot take it (") +
                              copy.error.text() + ")");
          // A write to the log that failed would fail for the next spool too.
          if (!copy.unreadable) left = Left::Stop;
          break;
      }
    }
  }
  fs_.close(fd);
  return left;
}

void SharedAppend::finish_cut_delivery(std::vector<std::string>& spools, std::string* scratch) {
  if (!locked_) return;
  for (auto it = spools.begin(); it != spools.end();) {
    const Left left = take_in(*it, Pass::CutOnly, scratch);
    if (left == Left::Keep) {
      ++it;
      continue;
    }
    it = spools.erase(it);
    // Only one delivery can end the file; once it has been dealt with, the rest wait.
    if (left == Left::Stop) return;
  }
}

void SharedAppend::add_left_spools(const std::vector<std::string>& spools, std::string* scratch) {
  for (const std::string& path : spools) {
    if (stopped_ || take_in(path, Pass::All, scratch) == Left::Stop) return;
  }
}

void SharedAppend::set_aside(const std::string& path, const std::string& why) {
  const std::string stem = path.substr(0, path.size() - kSpoolSuffix.size());
  FileResult<int> renamed;
  std::string to;
  for (int n = 1; n <= kMostSetAsideNames; ++n) {
    to = stem + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(kSetAsideSuffix);
    renamed = fs_.rename_new(path, to);
    if (renamed.error.fault() != FileFault::Exists) break;
  }
  tell(path + ": not delivered: " + why + "; " +
       (renamed.ok() ? "set aside as " + std::string(name_of(to))
                     : "left where it is (it cannot be renamed: " + renamed.error.text() + ")"));
}

void SharedAppend::tell(const std::string& line) {
  if (hooks_.tell_sysop) hooks_.tell_sysop(line);
}

}  // namespace vornak
