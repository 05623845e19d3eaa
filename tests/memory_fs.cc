#include "memory_fs.h"

#include <algorithm>

#include "util/format.h"

namespace testing_support {

namespace {

constexpr std::string_view kMissing = "No such file or directory";
constexpr std::string_view kNotFolder = "Not a directory";
constexpr std::string_view kIsFolder = "Is a directory";

std::unexpected<util::Error> fail(std::string_view op, const std::string& path, std::string_view reason) {
  return util::Fail(util::Format("%s %s: %s", op, path, reason));
}

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string withoutTrailingSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

const MemoryFileSystem::Entry* MemoryFileSystem::find(const std::string& path) const {
  static const Entry kRoot{true, {}, {}};
  std::string key = withoutTrailingSlash(path);
  if (key.empty()) return &kRoot;
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::string> MemoryFileSystem::parentProblem(const std::string& path) const {
  // Every folder above must stand, and be a folder.
  for (std::string above = parentOf(withoutTrailingSlash(path));; above = parentOf(above)) {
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
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
    std::string rest = it->first.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return names;
}

std::optional<std::string> MemoryFileSystem::failure(const std::string& op, const std::string& path) const {
  auto found = failures_.find({op, path});
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

util::Result<util::FileKind> MemoryFileSystem::Stat(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("stat", path)) return fail("stat", path, *reason);
  if (auto problem = parentProblem(path)) {
    if (*problem == kMissing) return util::FileKind::kMissing;
    return fail("stat", path, *problem);
  }
  const Entry* entry = find(path);
  if (entry == nullptr) return util::FileKind::kMissing;
  return entry->folder ? util::FileKind::kDirectory : util::FileKind::kFile;
}

util::Result<void> MemoryFileSystem::MakeDirs(const std::string& path, unsigned /*perms*/) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string target = withoutTrailingSlash(path);
  for (size_t slash = 1; slash <= target.size(); ++slash) {
    if (slash != target.size() && target[slash] != '/') continue;
    std::string prefix = target.substr(0, slash);
    if (auto reason = failure("mkdir", prefix)) return fail("mkdir", prefix, *reason);
    const Entry* entry = find(prefix);
    if (entry == nullptr) {
      entries_[prefix] = Entry{true, {}, util::LocalMinute()};
    } else if (!entry->folder) {
      return fail("mkdir", prefix, kNotFolder);
    }
  }
  return {};
}

util::Result<std::string> MemoryFileSystem::ReadFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("read", path)) return fail("read", path, *reason);
  if (auto problem = parentProblem(path)) return fail("open", path, *problem);
  const Entry* entry = find(path);
  if (entry == nullptr) return fail("open", path, kMissing);
  if (entry->folder) return fail("read", path, kIsFolder);
  return entry->content;
}

util::Result<void> MemoryFileSystem::WriteFileAtomic(const std::string& path, std::string_view data,
                                                     unsigned /*perms*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("write", path)) return fail("write", path, *reason);
  if (auto problem = parentProblem(path)) return fail("open", path, *problem);
  const Entry* entry = find(path);
  if (entry != nullptr && entry->folder) return fail("rename", path, kIsFolder);
  entries_[withoutTrailingSlash(path)] = Entry{false, std::string(data), util::LocalMinute()};
  return {};
}

util::Result<void> MemoryFileSystem::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("remove", path)) return fail("remove", path, *reason);
  const Entry* entry = parentProblem(path) ? nullptr : find(path);
  if (entry == nullptr) return {};
  if (entry->folder) return fail("remove", path, kIsFolder);
  entries_.erase(withoutTrailingSlash(path));
  return {};
}

util::Result<std::string> MemoryFileSystem::ModifiedMinute(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto reason = failure("stat", path)) return fail("stat", path, *reason);
  if (auto problem = parentProblem(path)) return fail("stat", path, *problem);
  const Entry* entry = find(path);
  if (entry == nullptr) return fail("stat", path, kMissing);
  return entry->modified;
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

void MemoryFileSystem::Put(const std::string& path, std::string_view content, const std::string& minute) {
  std::string target = withoutTrailingSlash(path);
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::string above = parentOf(target); !above.empty(); above = parentOf(above)) {
      entries_[above] = Entry{true, {}, minute};
    }
    entries_[target] = Entry{false, std::string(content), minute};
  }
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
  entries_.erase(entries_.lower_bound(prefix), std::find_if(entries_.lower_bound(prefix), entries_.end(),
                                                            [&](const auto& e) { return !e.first.starts_with(prefix); }));
}

void MemoryFileSystem::FailOn(const std::string& op, const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  if (reason.empty()) {
    failures_.erase({op, path});
  } else {
    failures_[{op, path}] = reason;
  }
}

}  // namespace testing_support
