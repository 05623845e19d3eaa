/*
 * Builds the operations that are the same on every platform on top of the primitives a FileSystem
 * supplies. WriteFileAtomic writes a file under a temporary name and renames it into place; if the
 * process dies in between, RemoveAtomicWriteLeftovers finds the file later by the form of its
 * name. tempName and IsAtomicWriteLeftover must therefore agree on that form.
 */
#include "util/file_system.h"

#include <chrono>
#include <random>

#include "util/clock.h"
#include "util/format.h"
#include "util/platform.h"

namespace util {

FileLock::FileLock(std::unique_ptr<Held> held, std::string holder, std::string identity)
    : held_(std::move(held)), holder_(std::move(holder)), identity_(std::move(identity)) {}
// Moving hands the lock on: the source's held_ becomes null, so it reports not held. Assigning
// over a lock that is held releases it.
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

namespace {

// A temporary name beside `path` that no other process, nor an earlier run of
// this one that was killed, picks: 64 random bits.
std::string tempName(const std::string& path) {
  // Each thread has its own generator, seeded at first use, so no locking is needed. The process
  // id and the clock are mixed in beside the random device.
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(CurrentProcessId()),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t bits = random();
  std::string name = path + ".";
  // Sixteen digits from the highest four bits down, leading zeros included; the leftover check
  // requires exactly sixteen.
  for (int i = 60; i >= 0; i -= 4) name.push_back(kHex[(bits >> i) & 0xF]);
  return name + ".tmp";
}

bool allOf(std::string_view text, bool (*pred)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

std::string minuteText(std::time_t when) { return LocalTime(when, "%Y-%m-%d %H:%M"); }

}  // namespace

Result<void> FileSystem::MakeDirs(const std::string& path, unsigned perms) {
  // Takes each prefix that ends before a separator, then the whole path: C:/a/b gives C:, C:/a and
  // C:/a/b. Starting at 1 leaves out a leading slash, and an empty path succeeds with nothing
  // made.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string prefix = path.substr(0, i);
    // A drive ("C:") stands without being made.
    if (prefix.size() == 2 && prefix[1] == ':') continue;
    RAVO_TRY_ASSIGN(FileInfo info, Stat(prefix, Links::kFollow));
    if (info.kind == FileKind::kDirectory) continue;
    if (info.kind != FileKind::kMissing) return Fail(Format("mkdir %s: Not a directory", prefix));
    RAVO_TRY(MakeDir(prefix, perms));
  }
  return {};
}

Result<void> FileSystem::WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms) {
  std::string temp = tempName(path);
  // The temporary file is this function's own business: its errors name the
  // file being written.
  auto named = [&](Error error) {
    if (size_t at = error.text.find(temp); at != std::string::npos) error.text.replace(at, temp.size(), path);
    return std::unexpected(std::move(error));
  };
  if (auto written = WriteNewFile(temp, data, perms); !written) {
    (void)RemoveFile(temp);
    return named(written.error());
  }
  if (auto renamed = Rename(temp, path); !renamed) {
    (void)RemoveFile(temp);
    return named(renamed.error());
  }
  return {};
}

Result<std::string> FileSystem::ModifiedMinute(const std::string& path) {
  RAVO_TRY_ASSIGN(FileInfo info, Stat(path, Links::kFollow));
  if (info.kind == FileKind::kMissing) return Fail(Format("stat %s: No such file or directory", path));
  return minuteText(info.modified);
}

Result<int> FileSystem::RemoveAtomicWriteLeftovers(const std::string& path, std::string_view suffix) {
  RAVO_TRY_ASSIGN(std::vector<std::string> names, ListDir(path));
  int removed = 0;
  for (const std::string& name : names) {
    // A file that cannot be removed is skipped and not counted; the rest are still tried.
    if (IsAtomicWriteLeftover(name, suffix) && RemoveFile(path + "/" + name)) ++removed;
  }
  return removed;
}

// From ahri.json.0123456789abcdef.tmp the .tmp goes, then the last part, which is 16 hexadecimal
// digits, and ahri.json is left to compare with the suffix. In ahri.json.412.7.tmp the 7 is too
// short for that, so 7 and 412 must both be decimal.
bool IsAtomicWriteLeftover(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view last = name.substr(dot + 1);
  name = name.substr(0, dot);
  if (last.size() == 16 && allOf(last, isHexDigit)) return name.ends_with(suffix);
  // Earlier versions named it "<file>.<process id>.<counter>.tmp".
  if (!allOf(last, isDecimalDigit) || (dot = name.rfind('.')) == std::string_view::npos) return false;
  return allOf(name.substr(dot + 1), isDecimalDigit) && name.substr(0, dot).ends_with(suffix);
}

std::string LocalMinute() { return minuteText(std::time(nullptr)); }

}  // namespace util
