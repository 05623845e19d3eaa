// Files and folders, behind one small interface: a handful of primitives
// that each platform (and the tests' files in memory) implements, and the
// operations built on them, written once here, so that what a write or a
// made folder does and says is the same everywhere. Paths are UTF-8. Error
// texts name the call, the path and the system's reason ("open lee sin.json:
// Permission denied").
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace util {

enum class FileKind { kMissing, kFile, kDirectory, kLink, kOther };

// How the last part of a path is taken when it is a symbolic link (on
// Windows also a junction, or another reparse point).
enum class Links {
  kFollow,  // the link's target
  kRefuse,  // the link itself: Stat says kLink, and a read, an append or a lock fails
};

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;
  std::time_t modified = 0;
  // The file's device and number: the same text for the same file, whatever
  // path reaches it, and another for a file made anew at the same path.
  std::string identity;
};

// An exclusive lock on a file, which the system releases when the process
// ends, however it ends. The file holds the holder's process id.
class FileLock {
 public:
  // What keeps the lock (an open file); its end releases the lock.
  struct Held {
    virtual ~Held() = default;
  };
  FileLock(std::unique_ptr<Held> held, std::string holder, std::string identity);
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

  // Whether this process holds the lock. When not, holder() is the process
  // id that the file names (empty when it names none yet).
  bool held() const { return held_ != nullptr; }
  const std::string& holder() const { return holder_; }
  // The identity (see FileInfo) of the file locked.
  const std::string& identity() const { return identity_; }

 private:
  std::unique_ptr<Held> held_;
  std::string holder_;
  std::string identity_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The primitives.

  // What stands at `path`; kind kMissing when nothing does.
  virtual Result<FileInfo> Stat(const std::string& path, Links links) = 0;
  // Makes one folder; one that is there already is no failure.
  virtual Result<void> MakeDir(const std::string& path, unsigned perms) = 0;
  // The content of the regular file at `path` (a folder, a pipe or a device
  // is not read), failing when it holds more than `maxBytes`.
  virtual Result<std::string> ReadFile(const std::string& path, size_t maxBytes, Links links) = 0;
  // Makes a new file at `path` (failing when something stands there already,
  // a link included) holding `data`, which has reached the disk when it returns.
  virtual Result<void> WriteNewFile(const std::string& path, std::string_view data, unsigned perms) = 0;
  // Renames `from` to `to`, replacing a file or a link standing at `to` (never
  // a link's target). Errors name `to`.
  virtual Result<void> Rename(const std::string& from, const std::string& to) = 0;
  // Removes the file or the link at `path` (never a link's target); nothing
  // standing there is no failure.
  virtual Result<void> RemoveFile(const std::string& path) = 0;
  // The names in the folder `path`, without "." and "..", in no set order.
  virtual Result<std::vector<std::string>> ListDir(const std::string& path) = 0;
  // Adds `text` at the end of the regular file at `path`, made when missing.
  virtual Result<void> AppendFile(const std::string& path, std::string_view text, Links links) = 0;
  // Takes the lock on the file at `path` (made when missing, never through a
  // link) without waiting: a lock that another process holds comes back not
  // held.
  virtual Result<FileLock> LockFile(const std::string& path) = 0;

  // Built on the primitives.

  // Makes `path` and every missing folder above it.
  Result<void> MakeDirs(const std::string& path, unsigned perms);
  // Replaces the file at `path` (or a link standing there) with `data` in one
  // step: the data goes to a temporary file beside it
  // ("<path>.<16 random hexadecimal digits>.tmp"), reaches the disk, and is
  // then renamed over `path`. Readers see the old content or the new; a
  // failure leaves the old file and no temporary file. A new file gets
  // `perms`. Errors name `path`.
  Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms);
  // When the file at `path` was last written, in local time to the minute
  // ("2026-12-15 14:03").
  Result<std::string> ModifiedMinute(const std::string& path);
  // Removes the temporary files of WriteFileAtomic directly in the folder
  // `path` (see IsAtomicWriteLeftover); returns how many it removed.
  Result<int> RemoveAtomicWriteLeftovers(const std::string& path, std::string_view suffix);
};

// The disk. It holds nothing, so one serves the whole process.
FileSystem& Disk();

// Whether `name` is a temporary file that WriteFileAtomic leaves behind when
// the process is killed midway while writing a file whose name ends in
// `suffix` (".json": "<x>.json.<16 hexadecimal digits>.tmp", or
// "<x>.json.<digits>.<digits>.tmp" from earlier versions).
bool IsAtomicWriteLeftover(std::string_view name, std::string_view suffix);

// Now, in local time to the minute, as ModifiedMinute writes it.
std::string LocalMinute();

}  // namespace util
