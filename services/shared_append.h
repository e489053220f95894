// Adding a whole text to a file that other runs add to at the same time, on this machine or on
// others that share the directory (the answer log), and the spool that keeps a run's text on
// the board while it cannot go there yet.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vornak {

// What names a spool of the file at `target_path` has: `prefix`, a tag, then kSpoolSuffix, in
// the file's directory (NEWUSER.DAT.4711.SPL beside NEWUSER.DAT).
std::string spool_prefix(const std::string& target_path);
inline constexpr std::string_view kSpoolSuffix = ".SPL";

// A run's own copy of a text bound for a shared file, made when the text is longer than a run
// holds in memory or when the file's lock is held by another run. The run holds the spool's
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
  void keep();     // lets it go, its text left on the board for a later run
  void discard();  // removes it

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
class SharedAppend {
 public:
  SharedAppend(FileSystem& fs, int fd, std::string path, bool locked);

  // Every spool of the file that its run left, in the order of their names, but `own`: each is
  // added whole and once, then removed. Only with the lock held. A spool that cannot be read
  // is left for a later run; a failure to write the file ends the turn.
  FileError add_left_spools(const Spool* own);
  FileError add_text(std::string_view text);
  // The spool's text; where a delivery of it was cut short (a kill) and the file still ends
  // with that part, only the rest. `unreadable` tells a failure to read the spool. The copy
  // goes through `scratch` where given (its contents are lost), else a buffer of its own.
  FileError add_spool(int spool_fd, bool& unreadable, std::string* scratch = nullptr);

 private:
  struct Tail;
  struct Start;
  FileResult<Tail> look_at_end(long long end);
  // Where the text goes: the end, after the cut of an end mark, and the line end before it.
  FileResult<Start> start_at_end();
  void take_back(long long end, long long written);
  // Whether the file's bytes from `at` are the spool's from `from`, `count` of them.
  bool holds_spool_part(long long at, int spool_fd, long long from, long long count,
                        std::string& buffer);
  FileError finish();  // the sync
  FileSystem& fs_;
  int fd_;
  std::string path_;
  bool locked_;
  bool may_cut_;
};

}  // namespace vornak
