// Adding a whole text to a file that other runs add to at the same time, on this machine or on
// others that share the directory (the answer log), and the spool that keeps a run's text on
// the board while it cannot go there yet.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vornak {

// What names a spool of the file at `target_path` has: `prefix`, a tag, then kSpoolSuffix, in
// the file's directory (NEWUSER.DAT.4711.SPL beside NEWUSER.DAT). A left spool that is never to
// be taken in is set aside under the same name with kSetAsideSuffix (NEWUSER.DAT.4711.BAD),
// which no run delivers.
std::string spool_prefix(const std::string& target_path);
inline constexpr std::string_view kSpoolSuffix = ".SPL";
inline constexpr std::string_view kSetAsideSuffix = ".BAD";
// Whether one of `names`, of the directory of the file at `target_path`, is a spool of that
// file, the one at `own_path` aside.
bool holds_spool(const std::string& target_path, const std::vector<std::string>& names,
                 const std::string& own_path = {});

// A run's own copy of a text bound for a shared file, made when the text is longer than a run
// holds in memory, when the run waits for its caller (so that a kill then loses nothing given
// before) or when the file's lock is held by another run. The run holds the spool's
// lock from the moment it makes it, so a spool whose lock is free is one that its run left:
// the next run that holds the shared file's lock adds it there whole, then removes it. Its
// first line is the spool's own (where a delivery of it began), the text follows. Only its
// owner may read and write it, and the file's group too where that group may write the file
// (every run that may add to the file may then deliver it), so that no one else can read the
// text or hold the spool's lock.
class Spool {
 public:
  Spool(FileSystem& fs, std::string target_path);
  ~Spool();  // as keep()
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  bool made() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Adds the bytes, making the file first when needed, beside the file open on `target_fd`.
  // Returns the failure, after which the spool holds what it held before.
  FileError add(std::string_view bytes, int target_fd);
  FileError sync();  // what it holds to the disk
  void keep();       // lets it go, its text left on the board for a later run
  void discard();    // removes it

 private:
  FileError make(int target_fd);
  FileSystem& fs_;
  std::string target_;
  std::string path_;
  int fd_ = -1;
  long long size_ = 0;
};

// One turn at a shared file, open for appending on `fd`, with its lock held (`locked`) or not
// to be had. Each add writes its text whole, in append mode, and syncs the file. What the file
// system says of the file's end is only a claim (a network client may answer from its cache),
// so the steps that look at the end are taken only where the bytes read there confirm it:
// - a file whose last line has no line end (a run killed while it wrote) gets the text on a
//   line of its own;
// - a Ctrl-Z end mark and its padding at the end are cut and the text takes their place, and
//   a failed write is taken back, only where the length is exact (a disk of this machine),
//   the lock is held and the bytes cut are provably what was seen.
// Each returns the failure, if one.
//
// The spools that other runs left are taken in only with the lock held, and only after the
// run's own text (but for the rest of a delivery that a kill cut short at the file's end,
// which goes first so that nothing lands inside it): nothing of theirs can cost the run its
// own. A left spool is taken in only when the file system lets it (FileSystem::
// open_left_file(): its owner could have written the file itself; copy_refusal(): no holes,
// room for it). One that may not, that cannot be read or that fails to go is set aside under
// its .BAD name, or, where it cannot be renamed, left where it is, and never taken in; each is
// told to the SysOp in one line. One that cannot even be opened is left where it is and told.
// The copy of others' spools hears the caller leave between its pieces of 64 KiB, and stops:
// what went of the spool it was copying is taken back where the length is exact, the rest
// waits for a later run.
class SharedAppend {
 public:
  struct Hooks {
    std::function<bool()> caller_gone;                   // asked between the pieces of a copy
    std::function<void(const std::string&)> tell_sysop;  // one line each
    // Waits the time unless the caller goes first (then false), for a network client's caches
    // to catch up with what another machine wrote.
    std::function<bool(std::chrono::milliseconds)> pause;
  };
  // `length_exact`: FileSystem::length_is_exact() of the file, as the caller found it.
  SharedAppend(FileSystem& fs, int fd, std::string path, bool locked, bool length_exact,
               Hooks hooks = {});

  // The names of the spools of the file that their runs may have left, in byte order, but
  // `own`'s; nothing is opened. None without the lock.
  std::vector<std::string> left_spools(const Spool* own);
  // Of those, the one whose delivery a kill cut short at the file's end: the rest of it is
  // added now (or, should the caller go meanwhile, what it left there is taken back where the
  // length is exact), before the run adds its own text; one found delivered whole is removed.
  // Where the length is only a claim, the delivery is found by the spool's text, searched for
  // from where its first line says it began at the earliest. Takes out of `spools` those dealt
  // with; the others are only looked at by their names. `scratch` as for add_spool.
  void finish_cut_delivery(std::vector<std::string>& spools, std::string* scratch = nullptr);
  // Each of them that may be taken in: added whole and once, then removed. After the run's own
  // text; nothing here fails the turn. `scratch` as for add_spool.
  void add_left_spools(const std::vector<std::string>& spools, std::string* scratch = nullptr);
  FileError add_text(std::string_view text);
  // The spool's text; where a delivery of it was cut short (a kill) and the file still ends
  // with that part, only the rest. The copy goes through `scratch` where given (its contents
  // are lost), else a buffer of its own.
  FileError add_spool(int spool_fd, std::string* scratch = nullptr);

 private:
  struct Tail;
  struct Start;
  struct Copy;
  struct Found {
    enum class Kind { None, Whole, Cut } kind = Kind::None;
    long long part = 0;  // Cut: how much of the text the file ends with
  };
  enum class Pass { CutOnly, All };
  enum class Left { Keep, Dealt, Stop };  // for the first pass; Stop: no more copies
  struct Head;
  struct Resume;
  // The spool's text as add_spool() adds it. With `pass` CutOnly, only the rest of a delivery
  // cut short at the file's end. `hear_caller`: the copy stops when the caller has gone.
  Copy copy_spool(int spool_fd, std::string* scratch, Pass pass, bool hear_caller);
  FileResult<Head> read_head(int spool_fd);  // its length and first line
  // Where a cut delivery resumes: how much of the text a delivery that a kill cut short left at
  // the file's end, or whether all of it is there already.
  Resume resume_point(int spool_fd, const Head& head, std::string& buffer);
  // The same where the delivery's start is only a claim: the file is searched for the text.
  Resume searched_resume(int spool_fd, const Head& head, Resume resume, std::string& buffer);
  // The delivery of the spool's text from where `resume` says, whole or taken back.
  Copy deliver(int spool_fd, const Head& head, const Resume& resume, bool hear_caller,
               std::string& buffer);
  // Where a delivery anew goes, told in the spool's first line before the first byte goes.
  FileResult<Start> begin(int spool_fd);
  void write_header(int spool_fd, const std::string& line);
  // Takes in the left spool at `path` as `pass` says.
  Left take_in(const std::string& path, Pass pass, std::string* scratch);
  // Renames a spool that is never to be taken in, and tells the SysOp why.
  void set_aside(const std::string& path, const std::string& why);
  void tell(const std::string& line);
  FileResult<Tail> look_at_end(long long end);
  // Where the text goes: the end, after the cut of an end mark, and the line end before it.
  FileResult<Start> start_at_end();
  bool take_back(long long end, long long written);  // whether the file was cut
  // Where a delivery of the spool's `text` bytes that began at `from` or after went.
  Found find_delivery(long long from, int spool_fd, long long text, std::string& buffer);
  // Whether the file's bytes from `at` are the spool's from `from`, `count` of them.
  bool holds_spool_part(long long at, int spool_fd, long long from, long long count,
                        std::string& buffer);
  FileError finish();  // the sync
  FileSystem& fs_;
  int fd_;
  std::string path_;
  bool locked_;
  bool may_cut_;
  Hooks hooks_;
  bool stopped_ = false;  // the caller has gone: no more of others' spools
  bool paused_ = false;   // the pause for a client's caches is had once a turn
};

}  // namespace vornak
