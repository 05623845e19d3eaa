/*
 * Answers the calls of util::FileSystem from one map of entries, keyed by path without a trailing
 * slash, so that "/a" and "/a/" are the same folder. Each public method takes the mutex once and
 * then works through the private helpers, which must not lock it again because it is not
 * recursive. Errors carry the call, the path and a POSIX reason, whether the reason comes from the
 * state of the map or was set beforehand by FailOn. Locks belong to an entry's serial and not to
 * its path, so a renamed file keeps its lock and a new file at an old path starts without one.
 */
#include "memory_fs.h"

#include <algorithm>

#include "util/format.h"

namespace testing_support {

namespace {

constexpr std::string_view kMissing = "No such file or directory";
constexpr std::string_view kNotFolder = "Not a directory";
constexpr std::string_view kIsFolder = "Is a directory";
constexpr std::string_view kExists = "File exists";

std::unexpected<util::Error> fail(std::string_view op, const std::string& path, std::string_view reason) {
  return util::Fail(util::Format("%s %s: %s", op, path, reason), std::string(reason));
}

// "/a/b" gives "/a", and "/a" gives "", the root. The root gives itself, so loops that walk
// upwards must stop at the empty string.
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string withoutTrailingSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The file a temporary file of WriteFileAtomic stands for, or the path itself.
std::string writtenFile(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string name = path.substr(path.rfind('/') + 1);
  if (!util::IsAtomicWriteLeftover(name, "")) return path;
  // The suffix is 21 characters: a dot, 16 digits and ".tmp". So
  // "/x/yasuo.json.0123456789abcdef.tmp" becomes "/x/yasuo.json".
  return path.substr(0, path.size() - std::string_view(".0123456789abcdef.tmp").size());
}

}  // namespace

// The lock this process holds on a file in memory.
struct MemoryFileSystem::Lock final : util::FileLock::Held {
  // The handle keeps a plain pointer to the file system, which must outlive it. Its destructor
  // takes the mutex, so a handle must not be dropped by code that already holds it.
  Lock(MemoryFileSystem* owner, uint64_t held) : files(owner), serial(held) {}
  ~Lock() override {
    std::lock_guard<std::mutex> guard(files->lock_);
    files->lockedBy_.erase(serial);
  }
  MemoryFileSystem* files;
  uint64_t serial;
};

// The pointer leads into the map: adding other entries leaves it valid, erasing this one does not.
const MemoryFileSystem::Entry* MemoryFileSystem::find(const std::string& path) const {
  // The root needs no entry of its own. Its serial 0 cannot clash with a made entry, since those
  // count from 1.
  static const Entry kRoot{true, {}, 0, 0};
  std::string key = withoutTrailingSlash(path);
  if (key.empty()) return &kRoot;
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::string> MemoryFileSystem::parentProblem(const std::string& path) const {
  // Every folder above must stand, and be a folder.
  for (std::string above = parentOf(withoutTrailingSlash(path));; above = parentOf(above)) {
    // For "/a/b/c" this looks at "/a/b", then "/a", then "". The loop needs no end condition
    // because the root is always found and is a folder.
    const Entry* entry = find(above);
    if (entry == nullptr) return std::string(kMissing);
    if (!entry->folder) return std::string(kNotFolder);
    if (above.empty()) return std::nullopt;
  }
}

std::vector<std::string> MemoryFileSystem::childrenOf(const std::string& folder) const {
  // The map is in byte order, so a folder's entries follow one another and
  // its children come sorted.
  std::string prefix = withoutTrailingSlash(folder) + "/";
  std::vector<std::string> names;
  // The slash at the end of the prefix keeps "/ab" out of the children of "/a". Deeper entries
  // share the prefix too: of "/a/b" and "/a/b/c" only "b" is kept, as "b/c" still has a slash.
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
    std::string rest = it->first.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return names;
}

std::optional<std::string> MemoryFileSystem::failure(const std::string& op, const std::string& path) const {
  // Only a write is traced back from its temporary file. The path is otherwise compared as given,
  // so a trailing slash must match the one passed to FailOn.
  auto found = failures_.find({op, op == "write" ? writtenFile(path) : path});
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

MemoryFileSystem::Entry& MemoryFileSystem::make(const std::string& path, bool folder) {
  Entry& entry = entries_[withoutTrailingSlash(path)];
  // Replaces whatever stood here and gives a new serial, so a lock on the former entry does not
  // cover this one.
  entry = Entry{folder, {}, std::time(nullptr), nextSerial_++};
  return entry;
}

util::Result<util::FileInfo> MemoryFileSystem::Stat(const std::string& path, util::Links /*links*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("stat", path)) return fail("stat", path, *reason);
  if (auto problem = parentProblem(path)) {
    // A missing folder above means the same as a missing file: a default FileInfo and no error. A
    // file standing where a folder should be is an error.
    if (*problem == kMissing) return util::FileInfo{};
    return fail("stat", path, *problem);
  }
  const Entry* entry = find(path);
  if (entry == nullptr) return util::FileInfo{};
  return util::FileInfo{entry->folder ? util::FileKind::kDirectory : util::FileKind::kFile, entry->content.size(),
                        entry->modified, std::to_string(entry->serial)};
}

util::Result<void> MemoryFileSystem::MakeDir(const std::string& path, unsigned /*perms*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("mkdir", path)) return fail("mkdir", path, *reason);
  if (auto problem = parentProblem(path)) return fail("mkdir", path, *problem);
  const Entry* entry = find(path);
  // Making a folder that already stands succeeds, so callers may repeat the call.
  if (entry != nullptr) return entry->folder ? util::Result<void>() : fail("mkdir", path, kNotFolder);
  make(path, true);
  return {};
}

util::Result<std::string> MemoryFileSystem::ReadFile(const std::string& path, size_t maxBytes,
                                                     util::Links /*links*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("read", path)) return fail("read", path, *reason);
  if (auto problem = parentProblem(path)) return fail("open", path, *problem);
  const Entry* entry = find(path);
  if (entry == nullptr) return fail("open", path, kMissing);
  if (entry->folder) return fail("read", path, kIsFolder);
  // The limit itself is allowed: with maxBytes 10, ten bytes are read and eleven are refused.
  if (entry->content.size() > maxBytes) {
    return fail("read", path, util::Format("larger than %s bytes", std::to_string(maxBytes)));
  }
  return entry->content;
}

util::Result<void> MemoryFileSystem::WriteNewFile(const std::string& path, std::string_view data,
                                                  unsigned /*perms*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto problem = parentProblem(path)) return fail("open", path, *problem);
  // Checked before the failure set for "write", so an existing file is reported as such even when
  // writes to it are made to fail.
  if (find(path) != nullptr) return fail("open", path, kExists);
  if (auto reason = failure("write", path)) return fail("write", path, *reason);
  make(path, false).content = std::string(data);
  return {};
}

util::Result<void> MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> guard(lock_);
  // The failure is looked up under the new path, and the errors below name that path too.
  if (auto reason = failure("rename", to)) return fail("rename", to, *reason);
  const Entry* source = find(from);
  if (source == nullptr) return fail("rename", to, kMissing);
  if (auto problem = parentProblem(to)) return fail("rename", to, *problem);
  const Entry* target = find(to);
  if (target != nullptr && target->folder) return fail("rename", to, kIsFolder);
  // Copied before the erase, which would leave `source` dangling; this also lets a file be renamed
  // onto itself. The serial moves along, so the file's identity and lock go with it, and a file
  // that stood at the target is replaced.
  Entry moved = *source;
  entries_.erase(withoutTrailingSlash(from));
  entries_[withoutTrailingSlash(to)] = std::move(moved);
  return {};
}

util::Result<void> MemoryFileSystem::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("remove", path)) return fail("remove", path, *reason);
  // A file that cannot be there because a folder above is missing counts as already removed, which
  // is a success.
  const Entry* entry = parentProblem(path) ? nullptr : find(path);
  if (entry == nullptr) return {};
  if (entry->folder) return fail("remove", path, kIsFolder);
  entries_.erase(withoutTrailingSlash(path));
  return {};
}

util::Result<std::vector<std::string>> MemoryFileSystem::ListDir(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("list", path)) return fail("list", path, *reason);
  if (auto problem = parentProblem(path)) return fail("list", path, *problem);
  const Entry* entry = find(path);
  if (entry == nullptr) return fail("list", path, kMissing);
  if (!entry->folder) return fail("list", path, kNotFolder);
  return childrenOf(path);
}

util::Result<void> MemoryFileSystem::AppendFile(const std::string& path, std::string_view text,
                                                util::Links /*links*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("write", path)) return fail("write", path, *reason);
  if (auto problem = parentProblem(path)) return fail("open", path, *problem);
  const Entry* entry = find(path);
  if (entry != nullptr && entry->folder) return fail("write", path, "not a regular file");
  // An existing file keeps its serial, so appending changes neither its identity nor its lock. The
  // second lookup is needed because find gives a const entry.
  Entry& file = entry == nullptr ? make(path, false) : entries_[withoutTrailingSlash(path)];
  file.content.append(text);
  file.modified = std::time(nullptr);
  return {};
}

util::Result<util::FileLock> MemoryFileSystem::LockFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("lock", path)) return fail("lock", path, *reason);
  if (auto problem = parentProblem(path)) return fail("open", path, *problem);
  const Entry* entry = find(path);
  if (entry != nullptr && entry->folder) return fail("lock", path, "not a regular file");
  Entry& file = entry == nullptr ? make(path, false) : entries_[withoutTrailingSlash(path)];
  std::string identity = std::to_string(file.serial);
  // A lock already held is not an error: the answer has no handle and carries the file's content,
  // which names the holder. This also holds for a second call while this process still has the
  // first handle.
  if (auto held = lockedBy_.find(file.serial); held != lockedBy_.end()) {
    return util::FileLock(nullptr, file.content, identity);
  }
  // The empty holder stands for this process, while the content is what a later caller gets to
  // read. Releasing the handle drops the holder but leaves the content.
  lockedBy_[file.serial] = "";
  file.content = "this process";
  return util::FileLock(std::make_unique<Lock>(this, file.serial), "", identity);
}

void MemoryFileSystem::LockAs(const std::string& path, const std::string& pid) {
  std::lock_guard<std::mutex> guard(lock_);
  Entry& file = find(path) == nullptr ? make(path, false) : entries_[withoutTrailingSlash(path)];
  // Takes the lock over from whoever held it, and writes `pid` where LockFile will report it as
  // the holder.
  lockedBy_[file.serial] = pid;
  file.content = pid;
}

void MemoryFileSystem::ReleaseAs(const std::string& pid) {
  std::lock_guard<std::mutex> guard(lock_);
  // Frees every file held under this pid at once; the files and their contents stay.
  std::erase_if(lockedBy_, [&](const auto& held) { return held.second == pid; });
}

void MemoryFileSystem::Put(const std::string& path, std::string_view content, std::time_t modified) {
  std::string target = withoutTrailingSlash(path);
  std::lock_guard<std::mutex> guard(lock_);
  // Goes from the nearest folder up to the root, replacing a file that stands in the way by a
  // folder. Folders that already stand are left alone and keep their serials.
  for (std::string above = parentOf(target); !above.empty(); above = parentOf(above)) {
    if (find(above) == nullptr || !find(above)->folder) make(above, true);
  }
  // Even an existing file is made anew, so to its readers a second Put looks like a replaced file,
  // not an edited one.
  Entry& file = make(target, false);
  file.content = std::string(content);
  file.modified = modified;
}

std::optional<std::string> MemoryFileSystem::Get(const std::string& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  const Entry* entry = find(path);
  if (entry == nullptr || entry->folder) return std::nullopt;
  return entry->content;
}

std::string MemoryFileSystem::Names(const std::string& folder) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::string names;
  for (const std::string& name : childrenOf(folder)) names += (names.empty() ? "" : " ") + name;
  return names;
}

void MemoryFileSystem::RemoveAll(const std::string& path) {
  std::string target = withoutTrailingSlash(path);
  std::lock_guard<std::mutex> guard(lock_);
  entries_.erase(target);
  std::string prefix = target + "/";
  // The target is erased on its own above because it need not border on its contents: "/a-b" sorts
  // between "/a" and "/a/b". The range starts at the prefix and ends at the first key without it,
  // so "/a-b" and "/ab" stay.
  entries_.erase(entries_.lower_bound(prefix), std::find_if(entries_.lower_bound(prefix), entries_.end(),
                                                            [&](const auto& e) { return !e.first.starts_with(prefix); }));
}

void MemoryFileSystem::FailOn(const std::string& op, const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  if (reason.empty()) {
    failures_.erase({op, path});
  } else {
    // Stays in force for every matching call until it is cleared with an empty reason.
    failures_[{op, path}] = reason;
  }
}

}  // namespace testing_support
