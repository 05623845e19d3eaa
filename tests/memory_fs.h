// Files in memory for the tests and fuzzers of what reaches files: the
// primitives of util::FileSystem over folders and files held in a map, with
// the error texts of a POSIX system, failures set per call and path, and
// locks that another process can be made to hold. Paths are absolute, with
// "/" between their parts. What is built on the primitives (a folder made
// with its parents, a file replaced in one step) is the same code as on disk.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/file_system.h"

namespace testing_support {

class MemoryFileSystem final : public util::FileSystem {
 public:
  util::Result<util::FileInfo> Stat(const std::string& path, util::Links links) override;
  util::Result<void> MakeDir(const std::string& path, unsigned perms) override;
  util::Result<std::string> ReadFile(const std::string& path, size_t maxBytes, util::Links links) override;
  util::Result<void> WriteNewFile(const std::string& path, std::string_view data, unsigned perms) override;
  util::Result<void> Rename(const std::string& from, const std::string& to) override;
  util::Result<void> RemoveFile(const std::string& path) override;
  util::Result<std::vector<std::string>> ListDir(const std::string& path) override;
  util::Result<void> AppendFile(const std::string& path, std::string_view text, util::Links links) override;
  util::Result<util::FileLock> LockFile(const std::string& path) override;

  // What a test sets up and looks at, outside the calls above.
  // Puts a file, with the folders above it, written at `modified`.
  void Put(const std::string& path, std::string_view content, std::time_t modified = std::time(nullptr));
  // A file's content; nothing when no file stands at `path`.
  std::optional<std::string> Get(const std::string& path) const;
  // The names in a folder, sorted, joined by spaces.
  std::string Names(const std::string& folder) const;
  // Removes what stands at `path`, with everything in it.
  void RemoveAll(const std::string& path);
  // Makes every later call `op` on `path` fail with `reason`: op is the
  // first word of the call's error ("stat", "mkdir", "read", "write",
  // "rename", "remove", "list", "lock"). A write fails for the file's
  // temporary files too. An empty reason lets the call succeed again.
  void FailOn(const std::string& op, const std::string& path, const std::string& reason);
  // Another process, `pid`, takes the lock of the file at `path` (made when
  // missing) and holds it until ReleaseAs.
  void LockAs(const std::string& path, const std::string& pid);
  void ReleaseAs(const std::string& pid);

 private:
  struct Entry {
    bool folder = false;
    std::string content;
    std::time_t modified = 0;
    uint64_t serial = 0;  // the file's identity: new for each file made
  };
  struct Lock;

  // What stands at `path`; null when nothing does. The lock is held.
  const Entry* find(const std::string& path) const;
  // Why the parent folder of `path` cannot hold an entry, or nothing.
  std::optional<std::string> parentProblem(const std::string& path) const;
  std::optional<std::string> failure(const std::string& op, const std::string& path) const;
  // The names directly in `folder`, sorted. The lock is held.
  std::vector<std::string> childrenOf(const std::string& folder) const;
  Entry& make(const std::string& path, bool folder);

  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;  // by path; the root "" is always a folder
  std::map<std::pair<std::string, std::string>, std::string> failures_;
  std::map<uint64_t, std::string> lockedBy_;  // by the file's serial: the holder ("" for this process)
  uint64_t nextSerial_ = 1;
};

}  // namespace testing_support
