// Files and folders. Paths are UTF-8. Error texts name the call, the path and
// the system's reason ("open lee sin.json: Permission denied").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace util {

enum class FileKind { kMissing, kFile, kDirectory, kOther };

// The kind of what stands at `path`; kMissing when nothing does.
Result<FileKind> Stat(const std::string& path);

// Creates `path` and every missing parent folder with `perms`.
Result<void> MakeDirs(const std::string& path, unsigned perms);

Result<std::string> ReadFile(const std::string& path);

// Replaces the file at `path` with `data` in one step: the data goes to a
// temporary file beside it ("<path>.<16 random hexadecimal digits>.tmp"),
// reaches the disk, and is then renamed over `path`. Readers see either the
// old content or the new; a failure leaves the old file and no temporary
// file. A new file gets `perms`. On Windows, a replace that another program
// blocks for a moment (a virus scanner, an indexer, a cloud sync holding the
// file) is tried again for about two seconds.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms);

// Whether `name` is a temporary file that WriteFileAtomic leaves behind when
// the process is killed midway while writing a file whose name ends in
// `suffix` (".json": "<x>.json.<16 hexadecimal digits>.tmp", or
// "<x>.json.<digits>.<digits>.tmp" from earlier versions).
bool IsAtomicWriteLeftover(std::string_view name, std::string_view suffix);

// Removes those leftovers directly in the folder `path`; returns how many it
// removed.
Result<int> RemoveAtomicWriteLeftovers(const std::string& path, std::string_view suffix);

// The longest name, in bytes, that PortableNameProblem takes.
inline constexpr size_t kMaxPortableName = 64;

// Why `name` cannot be the name of a file (before its extension) on every
// platform a folder may move to, or nothing when it can: it holds a control
// character or a line break, a NUL, one of / \ : < > " | ? *, ends with a
// dot or a space, names a device on Windows ("con", "com1", ...), or is longer
// than kMaxPortableName bytes.
std::optional<std::string> PortableNameProblem(std::string_view name);

// Adds `text` at the end of the file at `path`, made when missing.
Result<void> AppendFile(const std::string& path, std::string_view text);

// Renames `from` to `to`, replacing a file there.
Result<void> RenameFile(const std::string& from, const std::string& to);

// Removes the file at `path`; one that is not there is no failure.
Result<void> RemoveFile(const std::string& path);

// When the file at `path` was last written, in local time to the minute
// ("2026-12-15 14:03").
Result<std::string> ModifiedMinute(const std::string& path);

// Now, in local time to the minute, as ModifiedMinute writes it.
std::string LocalMinute();

// The names in the folder `path`, without "." and "..", in no set order.
Result<std::vector<std::string>> ListDir(const std::string& path);

Result<void> ChangeDir(const std::string& path);

// `path` made absolute against the current directory, so that later uses do
// not depend on it.
Result<std::string> AbsolutePath(const std::string& path);

// An exclusive lock on a file, which the operating system releases when the
// process ends, however it ends (flock on POSIX; LockFileEx on Windows, on a
// byte far past the file's content). The file holds the holder's process id.
class FileLock {
 public:
  // The open file that holds the lock (fs.cc), or none.
  struct Held;
  FileLock(std::unique_ptr<Held> held, std::string holder);
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

  // Whether this process holds the lock. When not, holder() is the process
  // id that the file names (empty when it names none yet).
  bool held() const { return held_ != nullptr; }
  const std::string& holder() const { return holder_; }

 private:
  std::unique_ptr<Held> held_;
  std::string holder_;
};

// Takes the lock on the file at `path` (made when missing) without waiting:
// a lock that another process holds comes back not held.
Result<FileLock> LockFile(const std::string& path);

// The value of an environment variable, nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

// Sets an environment variable, or removes it given nothing.
void SetEnv(const char* name, const std::optional<std::string>& value);

// The file operations of a store, behind an interface so that tests can hand
// it files in memory (tests/memory_fs.h). Each does what the function of the
// same name above does, with the same error texts.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<FileKind> Stat(const std::string& path) = 0;
  virtual Result<void> MakeDirs(const std::string& path, unsigned perms) = 0;
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  virtual Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms) = 0;
  virtual Result<void> RemoveFile(const std::string& path) = 0;
  virtual Result<std::string> ModifiedMinute(const std::string& path) = 0;
  virtual Result<std::vector<std::string>> ListDir(const std::string& path) = 0;
};

// The disk, through the functions above. It holds nothing, so one serves
// the whole process.
FileSystem& Disk();

// The user's home folder.
Result<std::string> HomeDir();

// The user's Documents folder as Windows knows it (wherever the profile lies,
// whatever the account was renamed to), with "/" between its parts. Windows
// only; elsewhere it fails.
Result<std::string> KnownDocumentsFolder();

}  // namespace util
