/*
 * Implements file, folder, lock and environment access twice, over Win32 and over POSIX, with the
 * rules for names shared by both. systemFail turns a failed call into an error from the call's
 * name, the path and the system's last error, so that error has to be saved before any clean-up
 * call can overwrite it. WriteFileAtomic takes its temporary names from tempName, and
 * IsAtomicWriteLeftover must recognise the same shape when RemoveAtomicWriteLeftovers sweeps a
 * folder. DiskFileSystem only forwards to the free functions, and Disk() hands out its one
 * instance.
 */
#include "util/fs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "util/clock.h"
#include "util/format.h"
#include "util/handle.h"
#include "util/platform.h"
#include "util/unicode.h"

namespace util {

#ifdef _WIN32
// The lock lasts as long as this handle is open. A FileLock without a Held is one that was
// refused.
struct FileLock::Held {
  WinHandle file;
};
#else
struct FileLock::Held {
  Fd file;
};
#endif

FileLock::FileLock(std::unique_ptr<Held> held, std::string holder)
    : held_(std::move(held)), holder_(std::move(holder)) {}
// These are defaulted here because unique_ptr needs the complete Held to delete it, and the header
// only declares that type.
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

namespace {

// A temporary name beside `path` that no other process, nor an earlier run of
// this one that was killed, picks: 64 random bits.
std::string tempName(const std::string& path) {
  // One generator per thread, seeded on the thread's first call, so no mutex is needed. The
  // process id and the clock keep the seeds apart even where random_device repeats its values.
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(CurrentProcessId()),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t bits = random();
  std::string name = path + ".";
  // Goes from the top four bits (shift 60) to the lowest (shift 0) and keeps leading zeros, so
  // 0x2A becomes "000000000000002a". IsAtomicWriteLeftover relies on exactly 16 digits in lower
  // case.
  for (int i = 60; i >= 0; i -= 4) name.push_back(kHex[(bits >> i) & 0xF]);
  return name + ".tmp";
}

// How often a new temporary name is tried when the name is taken.
constexpr int kTempNameTries = 16;

// Empty text is refused, so that "a.json..5.tmp", with nothing between two of its dots, does not
// pass for a process id and a counter.
bool allOf(std::string_view text, bool (*pred)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

#ifdef _WIN32

// The default argument is evaluated at the call, before Format can disturb the last error. A
// caller that closes or deletes something first has to save the code and pass it in.
std::unexpected<Error> systemFail(std::string_view op, const std::string& path, DWORD code = GetLastError()) {
  return Fail(Format("%s %s: %s", op, path, SystemErrorText(code)));
}

#else

std::unexpected<Error> systemFail(std::string_view op, const std::string& path, int code = errno) {
  return Fail(Format("%s %s: %s", op, path, std::strerror(code)));
}

#endif

}  // namespace

#ifdef _WIN32

Result<FileKind> Stat(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    // The second code means that a parent folder is absent, which counts as missing too.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileKind::kMissing;
    return systemFail("stat", path, code);
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kFile;
}

Result<void> MakeDirs(const std::string& path, unsigned /*perms*/) {
  std::wstring wide = Widen(path);
  // Runs one step past the end so that the whole path is the last prefix. "C:\a\b" is cut into
  // "C:", "C:\a" and "C:\a\b"; the bare drive is skipped, as is the empty prefix before a leading
  // separator.
  for (size_t i = 0; i <= wide.size(); ++i) {
    if (i != wide.size() && wide[i] != L'/' && wide[i] != L'\\') continue;
    std::wstring prefix = wide.substr(0, i);
    if (prefix.empty() || prefix.back() == L':') continue;
    if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
    DWORD code = GetLastError();
    // The code does not tell a folder from a file of that name. Only a folder, perhaps just made
    // by another process, lets the walk go on.
    if (code == ERROR_ALREADY_EXISTS) {
      DWORD attributes = GetFileAttributesW(prefix.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      return systemFail("mkdir", Narrow(prefix), ERROR_DIRECTORY);
    }
    return systemFail("mkdir", Narrow(prefix), code);
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path) {
  WinHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return systemFail("open", path);
  std::string data;
  char chunk[8192];
  for (;;) {
    DWORD got = 0;
    // The leading :: picks the Win32 call; the bare name would find util::ReadFile.
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return systemFail("read", path);
    if (got == 0) break;
    data.append(chunk, got);
  }
  return data;
}

namespace {

// Renames `from` over `to`. Another program that holds either file for a
// moment (a virus scanner, the search indexer, a cloud sync) makes the
// replace fail with access denied or a sharing violation: that is tried
// again, for about two seconds, before the failure is returned.
bool replaceFile(const std::wstring& from, const std::wstring& to) {
  constexpr std::chrono::milliseconds kGiveUpAfter{2000};
  std::chrono::milliseconds pause{10};
  std::chrono::milliseconds waited{0};
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD code = GetLastError();
    // Pauses of 10, 20, 40, 80 and 160 ms add up to 310, and nine more of 200 ms reach 2110, so
    // the fifteenth attempt is the last. Other error codes end the loop at once, since waiting
    // does not cure them.
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || waited >= kGiveUpAfter) {
      // WriteFileAtomic reads GetLastError after this returns, so the code of the failed move is
      // put back.
      SetLastError(code);
      return false;
    }
    std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

}  // namespace

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned /*perms*/) {
  std::wstring wideTemp;
  WinHandle file;
  // CREATE_NEW fails on an existing name and so never touches another file. Only that failure
  // earns a new name; any other, such as a missing folder, would just repeat and ends the loop.
  for (int attempt = 0; attempt < kTempNameTries && !file; ++attempt) {
    wideTemp = Widen(tempName(path));
    file.reset(CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) return systemFail("open", path);
  // The code comes in as an argument because closing and deleting would replace it. The handle
  // must be closed first: it was opened without sharing, so the file could not be deleted while it
  // is open.
  auto abandon = [&](std::string_view op, DWORD code) {
    file.reset();
    DeleteFileW(wideTemp.c_str());
    return systemFail(op, path, code);
  };
  while (!data.empty()) {
    DWORD wrote = 0;
    // WriteFile counts in a DWORD, so one call is given at most 1 GiB: 2.5 GiB goes out as 1, 1
    // and 0.5 when each call writes all it is given.
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    if (!::WriteFile(file.get(), data.data(), chunk, &wrote, nullptr)) return abandon("write", GetLastError());
    data.remove_prefix(wrote);
  }
  // The data has to be on the disk before the rename; otherwise a power loss could leave the final
  // name on a file with incomplete content.
  if (!FlushFileBuffers(file.get())) return abandon("write", GetLastError());
  // Closed by hand, not by the destructor, so that a failure is seen and the unshared handle does
  // not block the rename.
  if (!file.close()) {
    DWORD code = GetLastError();
    DeleteFileW(wideTemp.c_str());
    return systemFail("close", path, code);
  }
  if (!replaceFile(wideTemp, Widen(path))) {
    DWORD code = GetLastError();
    DeleteFileW(wideTemp.c_str());
    return systemFail("rename", path, code);
  }
  return {};
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  WIN32_FIND_DATAW found{};
  FindHandle search(FindFirstFileW(Widen(path + "/*").c_str(), &found));
  if (!search) return systemFail("list", path);
  std::vector<std::string> names;
  // FindFirstFileW has already delivered the first entry, so it is handled before the next one is
  // asked for.
  do {
    std::string name = Narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(search.get(), &found));
  // FindNextFileW returns false at the end and on failure alike; only this code means the list is
  // complete. A partial list is not returned.
  if (GetLastError() != ERROR_NO_MORE_FILES) return systemFail("list", path);
  return names;
}

namespace {
bool removeFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }
}  // namespace

Result<void> ChangeDir(const std::string& path) {
  if (!SetCurrentDirectoryW(Widen(path).c_str())) return systemFail("chdir", path);
  return {};
}

Result<std::string> AbsolutePath(const std::string& path) {
  std::wstring wide = Widen(path);
  // Without a buffer the call returns the size including the terminating null, with one the length
  // without it: 5 and then 4 for "C:\a". The later resize drops the extra character.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return systemFail("resolve", path);
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (size == 0) return systemFail("resolve", path);
  full.resize(size);
  std::string narrow = Narrow(full);
  std::replace(narrow.begin(), narrow.end(), '\\', '/');
  return narrow;
}

Result<FileLock> LockFile(const std::string& path) {
  // All sharing is granted so that others can open the file and read the holder's id; exclusion
  // comes from LockFileEx alone.
  WinHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return systemFail("open", path);
  // The byte locked lies past the process id, which others can then read.
  OVERLAPPED at{};
  // One byte is locked at offset 1 * 2^32 = 4294967296. The file need not reach that far for the
  // lock to work.
  at.OffsetHigh = 1;
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return systemFail("lock", path, code);
    char holder[32];
    DWORD got = 0;
    // An unreadable id leaves the holder empty; the null Held already tells the caller that the
    // lock was refused.
    if (!::ReadFile(file.get(), holder, sizeof holder, &got, nullptr)) got = 0;
    return FileLock(nullptr, std::string(holder, got));
  }
  std::string pid = std::to_string(CurrentProcessId());
  DWORD wrote = 0;
  // Written only once the lock is won. The old id is cut off first, or 77 written over 12345 would
  // read as 77345.
  if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file.get()) ||
      !WriteFile(file.get(), pid.data(), static_cast<DWORD>(pid.size()), &wrote, nullptr)) {
    return systemFail("write", path);
  }
  return FileLock(std::make_unique<FileLock::Held>(std::move(file)), "");
}

std::optional<std::string> GetEnv(const char* name) {
  std::wstring wideName = Widen(name);
  SetLastError(ERROR_SUCCESS);  // an empty variable answers 0 without setting an error
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // As with paths, the size counts the terminating null and the second result does not: 4 and then
  // 3 for "abc".
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(got);
  return Narrow(value);
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
  // The widened temporaries live until the end of the full expression, so both pointers stay valid
  // during the call. A null value removes the variable.
  SetEnvironmentVariableW(Widen(name).c_str(), value ? Widen(*value).c_str() : nullptr);
}

Result<std::string> KnownDocumentsFolder() {
  wchar_t* got = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &got);
  CoTaskMemory<wchar_t> path(got);  // the call allocates even when it fails
  if (FAILED(result)) {
    return Fail(Format("SHGetKnownFolderPath(FOLDERID_Documents): %s", SystemErrorText(static_cast<DWORD>(result))));
  }
  std::string folder = Narrow(path.get());
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

Result<std::string> HomeDir() {
  std::optional<std::string> profile = GetEnv("USERPROFILE");
  if (!profile || profile->empty()) return Fail("%USERPROFILE% is not defined");
  return *profile;
}

#else

Result<FileKind> Stat(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links: a link to a folder counts as a folder, and one whose target is
  // gone as missing.
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return FileKind::kMissing;
    return systemFail("stat", path);
  }
  if (S_ISDIR(info.st_mode)) return FileKind::kDirectory;
  if (S_ISREG(info.st_mode)) return FileKind::kFile;
  // Pipes, sockets and devices end up here.
  return FileKind::kOther;
}

Result<void> MakeDirs(const std::string& path, unsigned perms) {
  // Starting at 1 keeps the root slash from giving an empty prefix: "/a/b" is cut into "/a" and
  // "/a/b". An empty path makes nothing and succeeds.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    struct stat info {};
    if (stat(prefix.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return systemFail("mkdir", prefix, ENOTDIR);
      continue;
    }
    if (errno != ENOENT) return systemFail("mkdir", prefix);
    // Another process may make the folder between the stat and this call, so EEXIST is no failure.
    if (mkdir(prefix.c_str(), static_cast<mode_t>(perms)) != 0 && errno != EEXIST) return systemFail("mkdir", prefix);
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return systemFail("open", path);
  std::string data;
  char chunk[8192];
  for (;;) {
    ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      // A signal interrupted the call before any byte arrived, so nothing is lost by reading
      // again.
      if (errno == EINTR) continue;
      return systemFail("read", path);
    }
    if (got == 0) break;
    data.append(chunk, static_cast<size_t>(got));
  }
  return data;
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms) {
  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < kTempNameTries && !fd; ++attempt) {
    temp = tempName(path);
    // O_EXCL plays the part of CREATE_NEW. The mode, less the umask, becomes that of the final
    // file, even when it replaces an existing one.
    fd.reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(perms)));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return systemFail("open", path);
  auto abandon = [&](std::string_view op, int code) {
    fd.reset();
    unlink(temp.c_str());
    return systemFail(op, path, code);
  };
  while (!data.empty()) {
    // write may take fewer bytes than offered; the loop goes on with what is left.
    ssize_t wrote = write(fd.get(), data.data(), data.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(wrote));
  }
  // As on Windows, the content must be on the disk before the name points to it.
  if (fsync(fd.get()) != 0) return abandon("write", errno);
  if (!fd.close()) {
    int code = errno;
    unlink(temp.c_str());
    return systemFail("close", path, code);
  }
  // rename swaps the name in one step only within a file system, hence a temporary file beside the
  // target and not in a common temporary folder.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int code = errno;
    unlink(temp.c_str());
    return systemFail("rename", path, code);
  }
  return {};
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  Dir dir(opendir(path.c_str()));
  if (!dir) return systemFail("list", path);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and sets errno only on failure, so it has
  // to be zero before the loop.
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return systemFail("list", path);
  return names;
}

namespace {
bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }
}  // namespace

Result<void> ChangeDir(const std::string& path) {
  if (chdir(path.c_str()) != 0) return systemFail("chdir", path);
  return {};
}

Result<std::string> AbsolutePath(const std::string& path) {
  // Nothing is normalised and the file need not exist: "../x" in /home/a becomes "/home/a/../x",
  // and an absolute path comes back unchanged.
  if (path.starts_with("/")) return path;
  std::string cwd(4096, '\0');
  // A current directory that does not fit the 4096 bytes, terminator included, makes getcwd fail;
  // the resize after it cuts the buffer at the terminator.
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return systemFail("getcwd", path);
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + "/" + path;
}

Result<FileLock> LockFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor, and with it the lock, from passing to a program this process
  // starts.
  Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return systemFail("open", path);
  // LOCK_NB turns waiting into EWOULDBLOCK. flock ties the lock to this opening of the file, so a
  // second LockFile in the same process is refused as well.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return systemFail("lock", path);
    char holder[32];
    ssize_t got = pread(fd.get(), holder, sizeof holder, 0);
    return FileLock(nullptr, std::string(holder, got > 0 ? static_cast<size_t>(got) : 0));
  }
  std::string pid = std::to_string(CurrentProcessId());
  // A short write counts as a failure, so that a cut-off id is never reported as success; the
  // early return closes the file and gives up the lock.
  if (ftruncate(fd.get(), 0) != 0 || pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    return systemFail("write", path);
  }
  return FileLock(std::make_unique<FileLock::Held>(std::move(fd)), "");
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later setenv or unsetenv may invalidate the pointer.
  return std::string(value);
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

Result<std::string> KnownDocumentsFolder() { return Fail("the Documents known folder is Windows's"); }

Result<std::string> HomeDir() {
  std::optional<std::string> home = GetEnv("HOME");
  if (home && !home->empty()) return *home;
  // An unset or empty HOME falls back to the user database. The entry lies in storage that a later
  // lookup may overwrite, so the folder is copied out.
  struct passwd* entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] != '\0') return std::string(entry->pw_dir);
  return Fail("$HOME is not defined");
}

#endif

bool IsAtomicWriteLeftover(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view last = name.substr(dot + 1);
  name = name.substr(0, dot);
  // For "ahri.json.0123456789abcdef.tmp" the last part is the 16 digits and "ahri.json" is held
  // against the suffix.
  if (last.size() == 16 && allOf(last, isHexDigit)) return name.ends_with(suffix);
  // Earlier versions named it "<file>.<process id>.<counter>.tmp".
  if (!allOf(last, isDecimalDigit) || (dot = name.rfind('.')) == std::string_view::npos) return false;
  // For "ahri.json.4242.17.tmp" the last part was "17"; here "4242" must be digits and "ahri.json"
  // must end with the suffix. "ahri.12.34.tmp" fails on "ahri".
  return allOf(name.substr(dot + 1), isDecimalDigit) && name.substr(0, dot).ends_with(suffix);
}

// Names are collected before the first removal, so deleting does not disturb the listing. A file
// that cannot be removed is passed over and not counted; only a failed listing is an error. The
// name alone decides, so run it while no write to the folder is under way.
Result<int> RemoveAtomicWriteLeftovers(const std::string& path, std::string_view suffix) {
  RAVO_TRY_ASSIGN(std::vector<std::string> names, ListDir(path));
  int removed = 0;
  for (const std::string& name : names) {
    if (IsAtomicWriteLeftover(name, suffix) && removeFile(path + "/" + name)) ++removed;
  }
  return removed;
}

namespace {

// The device that a file name stands for on Windows, whatever its extension:
// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (the superscript digits
// one to three included), in any letter case, with spaces before the first
// full stop ignored. Nothing for an ordinary name.
std::optional<std::string> windowsDevice(std::string_view fileName) {
  // Cut at the first dot, not the last: "nul.tar.gz" gives "nul", and "com1 .txt" gives "com1"
  // once the space is gone.
  std::string_view stem = fileName.substr(0, fileName.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string lower;
  for (char c : stem) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return lower;
  if (lower.starts_with("com") || lower.starts_with("lpt")) {
    std::string_view digit = std::string_view(lower).substr(3);
    // The superscript digits take two bytes each in UTF-8, so they are compared as strings.
    // "com10" has two digits left over and is an ordinary name.
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
        digit == "\u00b3") {
      return lower;
    }
  }
  return std::nullopt;
}

// Shared by LocalMinute and both versions of ModifiedMinute, which keeps their texts in one form.
std::string minuteText(std::time_t when) { return LocalTime(when, "%Y-%m-%d %H:%M"); }

}  // namespace

std::string LocalMinute() { return minuteText(std::time(nullptr)); }

Result<void> RemoveFile(const std::string& path) {
  if (removeFile(path)) return {};
  // The error is taken before Stat, whose own calls would overwrite it. Should Stat fail as well,
  // kOther stands in and the removal's error is returned.
  auto error = systemFail("remove", path);
  if (Stat(path).value_or(FileKind::kOther) == FileKind::kMissing) return {};
  return error;
}

#ifdef _WIN32
Result<void> AppendFile(const std::string& path, std::string_view text) {
  // With FILE_APPEND_DATA and no general write access, writes go to the end of the file, wherever
  // that is by then.
  WinHandle file(CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return systemFail("open", path);
  DWORD wrote = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) || wrote != text.size()) {
    return systemFail("write", path);
  }
  return {};
}

Result<void> RenameFile(const std::string& from, const std::string& to) {
  // A single attempt, without the retries of replaceFile; the error names `from` only.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return systemFail("rename", from);
  return {};
}

Result<std::string> ModifiedMinute(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return systemFail("stat", path);
  ULARGE_INTEGER ticks;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // 100-nanosecond ticks since 1601 to seconds since 1970.
  return minuteText(static_cast<std::time_t>(ticks.QuadPart / 10000000ULL - 11644473600ULL));
}
#else
Result<void> AppendFile(const std::string& path, std::string_view text) {
  Fd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return systemFail("open", path);
  while (!text.empty()) {
    ssize_t wrote = write(fd.get(), text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A result of zero is a failure too, since trying again might never get any further.
    if (wrote <= 0) return systemFail("write", path);
    text.remove_prefix(static_cast<size_t>(wrote));
  }
  return {};
}

Result<void> RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return systemFail("rename", from);
  return {};
}

Result<std::string> ModifiedMinute(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return systemFail("stat", path);
  return minuteText(info.st_mtime);
}
#endif

namespace {

// The util:: in each body is needed: the bare name would find the method itself and recurse
// without end.
class DiskFileSystem final : public FileSystem {
 public:
  Result<FileKind> Stat(const std::string& path) override { return util::Stat(path); }
  Result<void> MakeDirs(const std::string& path, unsigned perms) override { return util::MakeDirs(path, perms); }
  Result<std::string> ReadFile(const std::string& path) override { return util::ReadFile(path); }
  Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms) override {
    return util::WriteFileAtomic(path, data, perms);
  }
  Result<void> RemoveFile(const std::string& path) override { return util::RemoveFile(path); }
  Result<std::string> ModifiedMinute(const std::string& path) override { return util::ModifiedMinute(path); }
  Result<std::vector<std::string>> ListDir(const std::string& path) override { return util::ListDir(path); }
};

}  // namespace

FileSystem& Disk() {
  // Built on the first call; the language makes that initialisation happen once even when threads
  // race for it.
  static DiskFileSystem disk;
  return disk;
}

// The first problem found is the answer, so the order decides what the user reads: "con." is
// reported as a device, not for its final dot. An empty name passes every check.
std::optional<std::string> PortableNameProblem(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::string("it holds a NUL character");
  for (size_t i = 0; i < name.size(); ++i) {
    if (unicode::ControlAt(name, i) != 0) return std::string("a name may not hold control characters or line breaks");
  }
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    return std::string("a name may not hold \"/\", \"\\\" or \":\"");
  }
  if (name.find_first_of("<>\"|?*") != std::string_view::npos) {
    return std::string("a name may not hold \"<\", \">\", \"\"\", \"|\", \"?\" or \"*\"");
  }
  if (std::optional<std::string> device = windowsDevice(name)) {
    return Format("Windows keeps the name \"%s\" for a device", *device);
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return std::string("a name may not end with a dot or a space");
  }
  // Bytes are counted, not characters: 21 characters of three bytes make 63 and pass, 22 make 66
  // and do not.
  if (name.size() > kMaxPortableName) {
    return Format("a name may be at most %s bytes long", std::to_string(kMaxPortableName));
  }
  return std::nullopt;
}

}  // namespace util
