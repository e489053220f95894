// The file system as the program uses it, by intent: a file opened to be read, to be added to,
// to be written from its start, or to take another file's place later; a whole file locked;
// what was written synced to the disk. Behind one interface so that a test can make a single
// call fail (a write that meets a full disk, a refused open) and a file system in memory takes
// a few lines. The system's open flags, modes and errno values stay behind it: a failure comes
// back as a FileError (platform/file_error.h), which tells what it means and in which words.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_error.h"

namespace vornak {

struct FileInfo {
  bool is_directory = false;
  bool read_only = false;  // no write bit at all: DOS's read-only attribute
  bool is_link = false;    // the name itself is a symbolic link
  // When its contents last changed, in nanoseconds (a directory's: a name made or removed).
  long long changed_ns = 0;
};

// A new file made to take an existing one's place.
struct Replacement {
  int fd = -1;
  std::string path;
  std::string target;  // the file it is to replace: the one asked for, or where its link leads
};

// A new file under a name that no file had.
struct NewFile {
  int fd = -1;
  std::string path;
};

// What open_left_file() found: the file open, or why it is not to be taken in.
struct LeftFile {
  int fd = -1;
  std::string refusal;  // in words; empty when the file is open
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Each open returns a descriptor for the calls below; close() gives it back. A file that is
  // created gets the permission bits that the umask leaves of 0666. No open ever waits, and
  // each gives a descriptor only for a regular file: a FIFO, a device or a socket in its place
  // fails with FileFault::NotRegularFile. An open that may write or create follows
  // a symbolic link only when the link is owned by this process's user, by root or by the
  // owner of the directory it is in, and uses only a file owned by this process's user or root
  // whose name no one else could have made (platform/file_owner.h); any other fails with
  // FileFault::Refused, its line told.

  // An existing file, to be read from its start.
  virtual FileResult<int> open_for_reading(const std::string& path) = 0;
  // A file to add to, created when missing: read at positions the caller gives, written only
  // at its end (append()).
  virtual FileResult<int> open_for_appending(const std::string& path) = 0;
  // A file to write from its start, created when missing. What it holds stays until truncated.
  virtual FileResult<int> open_for_writing(const std::string& path) = 0;
  // A new file beside `original` (which exists), named by this file system, that is to take
  // its place: it has the original's permission bits exactly, whatever the umask, and its owner
  // and group where this process may give them. Where `original` is a symbolic link that an
  // open for writing follows, the new file is made beside the file the link leads to, and is
  // to replace that one: the link stays. New files that earlier runs made for the same file and
  // left (killed before they took its place) are removed first. Fails if no such file can be
  // made, telling nothing (an open for writing tells of a link it refuses).
  virtual FileResult<Replacement> open_replacement(const std::string& original) = 0;
  // A file that is only ever locked, never written: created when missing. Another user's is
  // refused as a file to write is.
  virtual FileResult<int> open_lock_file(const std::string& path) = 0;
  // A file that must not exist yet, created to be added to as open_for_appending's are; fails
  // with FileFault::Exists if anything, a symbolic link included, has the name, and with
  // FileFault::Refused, its line told, where that is another user's.
  virtual FileResult<int> open_new(const std::string& path) = 0;
  // A new file named `prefix`, a tag this file system chooses so that the name is new, and
  // `suffix`; made exclusively (never an existing file), to be read, written and locked, and
  // readable and writable by this process's user alone. The tag is the process's number, or,
  // where that name is taken, the number and a random one: never a name that someone could
  // take ahead of it.
  virtual FileResult<NewFile> open_unique(const std::string& prefix, const std::string& suffix) = 0;
  // A new file in the directory that has no name yet, so that no other process can open it
  // before it is ready (read, written and locked here, and readable and writable by this
  // process's user alone), then named by name_unnamed(), which gives it a name no file had, as
  // open_unique() chooses one. FileError::unnamed_unsupported() where the file system cannot
  // make such a file (NFS, FUSE).
  virtual FileResult<int> open_unnamed(const std::string& directory) = 0;
  virtual FileResult<std::string> name_unnamed(int fd, const std::string& prefix,
                                               const std::string& suffix) = 0;
  // An existing file, to be read, written at positions and locked; never created.
  virtual FileResult<int> open_for_update(const std::string& path) = 0;
  // A file that another run left beside the file open on `beside` (a spool beside its log),
  // opened as open_for_update() opens one, but only when it may be taken into that file: a
  // regular file (no link) of one name, owned by this process's user, by root, or by someone
  // who could have written to that file directly: its owner, or a member of its group (as the
  // machine's account files say) when that group may write it. Otherwise no file is opened and
  // `refusal` says why.
  virtual FileResult<LeftFile> open_left_file(const std::string& path, int beside) = 0;
  // Why the whole of the file open on `fd` is not to be copied into the file open on `beside`,
  // in words; empty when it may be: it has a hole (a sparse file, read as its whole length of
  // NULs that take no room where it is), or it is longer than the room left where that file is.
  virtual FileResult<std::string> copy_refusal(int fd, int beside) = 0;
  // Lets the group of the file open on `beside` read and write the file open on `fd` too,
  // where that group may write that file and this process may give the file that group: for a
  // file that every run which may write that one must be able to read (a spool beside its log).
  virtual FileResult<int> share_with_writers_of(int fd, int beside) = 0;

  // Reads from the descriptor's position and moves it on; 0 bytes at the end of the file.
  virtual FileResult<long> read(int fd, char* buffer, long size) = 0;
  // Reads at the offset; the position stays.
  virtual FileResult<long> read_at(int fd, long long offset, char* buffer, long size) = 0;
  // Write all of the bytes or fail; a short write is FileError::short_write(), and the value is
  // what got there before the failure. write() writes at the descriptor's position and moves it on.
  // append() writes at the end of a file opened for appending, where the file really ends:
  // on a network file system too, whatever this machine last saw of it.
  // write_at() writes at the offset, the position staying.
  virtual FileResult<long> write(int fd, const char* bytes, long size) = 0;
  virtual FileResult<long> write_at(int fd, long long offset, const char* bytes, long size) = 0;
  virtual FileResult<long> append(int fd, const char* bytes, long size) = 0;
  // The length of the file, asked afresh of the file system (past this machine's cache of it
  // where the system lets us). A network client may still answer from a cache of its own, so
  // a length is only a claim: a step that cuts a file checks what it reads there first.
  virtual FileResult<long long> size(int fd) = 0;
  // Whether size() is the file's exact length while the descriptor holds the lock: the file
  // lives on a disk of this machine's own, which no other machine's client writes. Where it
  // is not (NFS, FUSE, SMB and the like, or a system not known), a step that would cut the
  // file at a length it was told is not taken.
  virtual bool length_is_exact(int fd) = 0;
  virtual FileResult<int> truncate(int fd, long long length) = 0;
  // Returns once what was written through the descriptor is on the disk. A file that cannot be
  // synced (a device, a pipe) fails with FileError::cannot_sync().
  virtual FileResult<int> sync(int fd) = 0;

  // The whole file's lock, held by the descriptor, not the process: another descriptor of the
  // same file waits for it too. lock() waits for it; try_lock() fails with FileError::held() at
  // once when someone else holds it. Closing the descriptor lets it go as unlock() does.
  virtual FileResult<int> lock(int fd) = 0;
  virtual FileResult<int> try_lock(int fd) = 0;
  virtual FileResult<int> unlock(int fd) = 0;
  virtual FileResult<int> close(int fd) = 0;

  virtual FileResult<FileInfo> stat(const std::string& path) = 0;
  // The names in a directory, "." and ".." left out, in byte order.
  virtual FileResult<std::vector<std::string>> list(const std::string& directory) = 0;
  virtual FileResult<int> unlink(const std::string& path) = 0;
  // Gives the file named `from` the name `to`, which nothing may have yet (FileFault::Exists).
  virtual FileResult<int> rename_new(const std::string& from, const std::string& to) = 0;
  // Puts the replacement in the original's place in one step, then syncs the directory that
  // holds them so that the new name survives a crash (that sync's failure is not reported: the
  // replacement is in place either way).
  virtual FileResult<int> replace(const std::string& replacement, const std::string& original) = 0;
  virtual FileResult<int> chdir(const std::string& path) = 0;
  virtual FileResult<std::string> getcwd() = 0;
};

// The real one. Calls that a signal interrupts are made again.
class PosixFileSystem : public FileSystem {
 public:
  // Told in one line (the path and why) of each open refused by the rules of trust: another
  // user's symbolic link, file or name.
  using RefusalReport = std::function<void(const std::string& line)>;
  explicit PosixFileSystem(RefusalReport report_refusal = {})
      : report_refusal_(std::move(report_refusal)) {}
  FileResult<int> open_for_reading(const std::string& path) override;
  FileResult<int> open_for_appending(const std::string& path) override;
  FileResult<int> open_for_writing(const std::string& path) override;
  FileResult<Replacement> open_replacement(const std::string& original) override;
  FileResult<int> open_lock_file(const std::string& path) override;
  FileResult<int> open_new(const std::string& path) override;
  FileResult<NewFile> open_unique(const std::string& prefix, const std::string& suffix) override;
  FileResult<int> open_unnamed(const std::string& directory) override;
  FileResult<std::string> name_unnamed(int fd, const std::string& prefix,
                                       const std::string& suffix) override;
  FileResult<int> open_for_update(const std::string& path) override;
  FileResult<LeftFile> open_left_file(const std::string& path, int beside) override;
  FileResult<std::string> copy_refusal(int fd, int beside) override;
  FileResult<int> share_with_writers_of(int fd, int beside) override;
  FileResult<long> read(int fd, char* buffer, long size) override;
  FileResult<long> read_at(int fd, long long offset, char* buffer, long size) override;
  FileResult<long> write(int fd, const char* bytes, long size) override;
  FileResult<long> write_at(int fd, long long offset, const char* bytes, long size) override;
  FileResult<long> append(int fd, const char* bytes, long size) override;
  FileResult<long long> size(int fd) override;
  bool length_is_exact(int fd) override;
  FileResult<int> truncate(int fd, long long length) override;
  FileResult<int> sync(int fd) override;
  FileResult<int> lock(int fd) override;
  FileResult<int> try_lock(int fd) override;
  FileResult<int> unlock(int fd) override;
  FileResult<int> close(int fd) override;
  FileResult<FileInfo> stat(const std::string& path) override;
  FileResult<std::vector<std::string>> list(const std::string& directory) override;
  FileResult<int> unlink(const std::string& path) override;
  FileResult<int> rename_new(const std::string& from, const std::string& to) override;
  FileResult<int> replace(const std::string& replacement, const std::string& original) override;
  FileResult<int> chdir(const std::string& path) override;
  FileResult<std::string> getcwd() override;

 private:
  FileResult<int> opened(const std::string& path, int flags, unsigned mode = 0666);
  FileResult<int> refused(const std::string& line);  // told, and the failure
  RefusalReport report_refusal_;
  // The current directory's name once asked: only chdir() changes it (no other part of the
  // program does), so every lookup need not ask again.
  std::string cwd_;
};

// Forwards every call to another file system; a test overrides just the call it wants to fail.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}
  FileResult<int> open_for_reading(const std::string& p) override {
    return target_.open_for_reading(p);
  }
  FileResult<int> open_for_appending(const std::string& p) override {
    return target_.open_for_appending(p);
  }
  FileResult<int> open_for_writing(const std::string& p) override {
    return target_.open_for_writing(p);
  }
  FileResult<Replacement> open_replacement(const std::string& original) override {
    return target_.open_replacement(original);
  }
  FileResult<int> open_lock_file(const std::string& p) override {
    return target_.open_lock_file(p);
  }
  FileResult<int> open_new(const std::string& p) override { return target_.open_new(p); }
  FileResult<NewFile> open_unique(const std::string& prefix, const std::string& suffix) override {
    return target_.open_unique(prefix, suffix);
  }
  FileResult<int> open_unnamed(const std::string& d) override { return target_.open_unnamed(d); }
  FileResult<std::string> name_unnamed(int fd, const std::string& prefix,
                                       const std::string& suffix) override {
    return target_.name_unnamed(fd, prefix, suffix);
  }
  FileResult<int> open_for_update(const std::string& p) override {
    return target_.open_for_update(p);
  }
  FileResult<LeftFile> open_left_file(const std::string& p, int beside) override {
    return target_.open_left_file(p, beside);
  }
  FileResult<std::string> copy_refusal(int fd, int beside) override {
    return target_.copy_refusal(fd, beside);
  }
  FileResult<int> share_with_writers_of(int fd, int beside) override {
    return target_.share_with_writers_of(fd, beside);
  }
  FileResult<long> read(int fd, char* b, long n) override { return target_.read(fd, b, n); }
  FileResult<long> read_at(int fd, long long at, char* b, long n) override {
    return target_.read_at(fd, at, b, n);
  }
  FileResult<long> write(int fd, const char* b, long n) override { return target_.write(fd, b, n); }
  FileResult<long> write_at(int fd, long long at, const char* b, long n) override {
    return target_.write_at(fd, at, b, n);
  }
  FileResult<long> append(int fd, const char* b, long n) override {
    return target_.append(fd, b, n);
  }
  FileResult<long long> size(int fd) override { return target_.size(fd); }
  bool length_is_exact(int fd) override { return target_.length_is_exact(fd); }
  FileResult<int> truncate(int fd, long long n) override { return target_.truncate(fd, n); }
  FileResult<int> sync(int fd) override { return target_.sync(fd); }
  FileResult<int> lock(int fd) override { return target_.lock(fd); }
  FileResult<int> try_lock(int fd) override { return target_.try_lock(fd); }
  FileResult<int> unlock(int fd) override { return target_.unlock(fd); }
  FileResult<int> close(int fd) override { return target_.close(fd); }
  FileResult<FileInfo> stat(const std::string& p) override { return target_.stat(p); }
  FileResult<std::vector<std::string>> list(const std::string& d) override {
    return target_.list(d);
  }
  FileResult<int> unlink(const std::string& p) override { return target_.unlink(p); }
  FileResult<int> rename_new(const std::string& from, const std::string& to) override {
    return target_.rename_new(from, to);
  }
  FileResult<int> replace(const std::string& r, const std::string& o) override {
    return target_.replace(r, o);
  }
  FileResult<int> chdir(const std::string& p) override { return target_.chdir(p); }
  FileResult<std::string> getcwd() override { return target_.getcwd(); }

 private:
  FileSystem& target_;
};

}  // namespace vornak
