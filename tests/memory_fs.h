// Files in memory for the store's tests and fuzzer: the folders and files of
// a disk, with the error texts of a POSIX system, and failures set per call
// and path. Paths are absolute, with "/" between their parts.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/fs.h"

namespace testing_support {

class MemoryFileSystem final : public util::FileSystem {
 public:
  util::Result<util::FileKind> Stat(const std::string& path) override;
  util::Result<void> MakeDirs(const std::string& path, unsigned perms) override;
  util::Result<std::string> ReadFile(const std::string& path) override;
  util::Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms) override;
  util::Result<void> RemoveFile(const std::string& path) override;
  util::Result<std::string> ModifiedMinute(const std::string& path) override;
  util::Result<std::vector<std::string>> ListDir(const std::string& path) override;

  // What a test sets up and looks at, outside the calls above.
  // Puts a file, with the folders above it, written at `minute`.
  void Put(const std::string& path, std::string_view content, const std::string& minute = util::LocalMinute());
  // A file's content; nothing when no file stands at `path`.
  std::optional<std::string> Get(const std::string& path) const;
  // The names in a folder, sorted, joined by spaces.
  std::string Names(const std::string& folder) const;
  // Removes what stands at `path`, with everything in it.
  void RemoveAll(const std::string& path);
  // Makes every later call `op` on `path` fail with `reason`: op is the
  // first word of the call's error ("stat", "mkdir", "read", "write",
  // "remove", "list"). An empty reason lets the call succeed again.
  void FailOn(const std::string& op, const std::string& path, const std::string& reason);

 private:
  struct Entry {
    bool folder = false;
    std::string content;
    std::string modified;
  };
  // What stands at `path`; null when nothing does. The lock is held.
  const Entry* find(const std::string& path) const;
  // Why the parent folder of `path` cannot hold an entry, or nothing.
  std::optional<std::string> parentProblem(const std::string& path) const;
  std::optional<std::string> failure(const std::string& op, const std::string& path) const;
  // The names directly in `folder`, sorted. The lock is held.
  std::vector<std::string> childrenOf(const std::string& folder) const;

  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;  // by path; the root "" is always a folder
  std::map<std::pair<std::string, std::string>, std::string> failures_;
};

}  // namespace testing_support
