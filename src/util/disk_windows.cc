// The disk's primitives on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "util/clock.h"
#include "util/file_system.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/handle.h"
#include "util/platform.h"

namespace util {

namespace {

// The default code is taken at the call, before the body runs, so building the text cannot disturb
// it. A caller that does anything else after the failed call saves the code first and passes it.
std::unexpected<Error> systemFail(std::string_view op, const std::string& path, DWORD code = GetLastError()) {
  std::string reason = SystemErrorText(code);
  return Fail(Format("%s %s: %s", op, ShownPath(path), reason), reason);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD noFollow(Links links) { return links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

// The division comes first, in unsigned arithmetic: 116444736000000000 ticks give 11644473600
// seconds, and so 0, the start of 1970.
std::time_t unixTime(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  // 100-nanosecond ticks since 1601 to seconds since 1970.
  return static_cast<std::time_t>(ticks.QuadPart / 10000000ULL - 11644473600ULL);
}

std::string identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return Format("%s:%s:%s", std::to_string(info.dwVolumeSerialNumber), std::to_string(info.nFileIndexHigh),
                std::to_string(info.nFileIndexLow));
}

bool isReparsePoint(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens a file that must be a regular one on a disk: never a link's target
// when links are refused, never a folder, a pipe or a device.
Result<WinHandle> openRegular(const std::string& path, DWORD access, DWORD share, DWORD disposition, Links links,
                              std::string_view op, BY_HANDLE_FILE_INFORMATION& info) {
  // The checks below run on the open handle, not on the path, so what was checked is what the
  // caller goes on to use, even if the path is replaced meanwhile.
  WinHandle file(CreateFileW(Widen(path).c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL | noFollow(links), nullptr));
  if (!file) return systemFail("open", path);
  if (!GetFileInformationByHandle(file.get(), &info)) return systemFail(op, path);
  if (links == Links::kRefuse && isReparsePoint(info)) {
    return Fail(Format("open %s: it is a symbolic link, which is not followed", ShownPath(path)),
                  "it is a symbolic link, which is not followed");
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Fail(Format("%s %s: not a regular file", op, ShownPath(path)), "it is not a regular file");
  }
  return file;
}

// WriteFile takes a 32-bit length, so the data goes in pieces of at most 1 GiB: 2.5 GiB takes two
// full pieces and a half one. Each turn drops what was really written, and empty data succeeds
// without a write.
Result<void> writeAll(HANDLE file, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    DWORD wrote = 0;
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    if (!WriteFile(file, data.data(), chunk, &wrote, nullptr)) return systemFail("write", path);
    data.remove_prefix(wrote);
  }
  return {};
}

// Keeps the locked handle open for as long as the FileLock lives; closing it makes the system
// release the lock.
struct HeldFile final : FileLock::Held {
  explicit HeldFile(WinHandle held) : file(std::move(held)) {}
  WinHandle file;
};

class WindowsDisk final : public FileSystem {
 public:
  Result<FileInfo> Stat(const std::string& path, Links links) override {
    std::wstring wide = Widen(path);
    // Opened for no access at all, which every file allows, to learn its
    // identity; folders need the backup flag to be opened.
    WinHandle file(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | noFollow(links), nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) {
      // Saved at once, since GetFileAttributesExW below sets the last error anew; if that fails
      // too, the first reason is the one reported.
      DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileInfo{};
      // A file the system keeps to itself still tells its kind.
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return systemFail("stat", path, code);
      info.dwFileAttributes = data.dwFileAttributes;
      info.ftLastWriteTime = data.ftLastWriteTime;
      info.nFileSizeHigh = data.nFileSizeHigh;
      info.nFileSizeLow = data.nFileSizeLow;
    }
    // The link test comes first because a junction carries the folder attribute too and would
    // otherwise count as a folder.
    FileKind kind = links == Links::kRefuse && isReparsePoint(info)            ? FileKind::kLink
                    : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                              : FileKind::kFile;
    uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Without a handle there is no volume or index to read, so the identity stays empty and cannot
    // be used to compare files.
    std::string identity = file ? identityOf(info) : std::string();
    return FileInfo{kind, size, unixTime(info.ftLastWriteTime), identity};
  }

  Result<void> MakeDir(const std::string& path, unsigned /*perms*/) override {
    std::wstring wide = Widen(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
    DWORD code = GetLastError();
    // The code is the same whether a file or a folder is in the way, so the attributes decide: a
    // folder is success, a file is reported as ERROR_DIRECTORY.
    if (code == ERROR_ALREADY_EXISTS) {
      DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
      return systemFail("mkdir", path, ERROR_DIRECTORY);
    }
    return systemFail("mkdir", path, code);
  }

  Result<std::string> ReadFile(const std::string& path, size_t maxBytes, Links links) override {
    BY_HANDLE_FILE_INFORMATION info{};
    RAVO_TRY_ASSIGN(WinHandle file, openRegular(path, GENERIC_READ, kShareAll, OPEN_EXISTING, links, "read", info));
    auto tooLarge = [&] {
      return Fail(Format("read %s: larger than %s bytes", ShownPath(path), std::to_string(maxBytes)),
                  Format("it is larger than %s bytes", std::to_string(maxBytes)));
    };
    // Refuses a file already too large before reading any of it. The bound is inclusive, so a file
    // of exactly maxBytes passes.
    if (((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > maxBytes) return tooLarge();
    std::string data;
    char chunk[8192];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return systemFail("read", path);
      if (got == 0) break;
      // Checked again for each chunk, because the file is shared for writing and may grow after
      // its size was taken.
      if (data.size() + got > maxBytes) return tooLarge();
      data.append(chunk, got);
    }
    return data;
  }

  Result<void> WriteNewFile(const std::string& path, std::string_view data, unsigned /*perms*/) override {
    std::wstring wide = Widen(path);
    // CREATE_NEW fails when something stands at the path, so no file is overwritten. Share mode 0
    // keeps others from opening the file before it is complete.
    WinHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return systemFail("open", path);
    // A file that failed to be written whole is not left behind.
    auto abandon = [&](Error error) {
      // The handle goes first: opened without delete sharing, the file could not be deleted while
      // it is open.
      file.reset();
      DeleteFileW(wide.c_str());
      return std::unexpected(std::move(error));
    };
    if (auto written = writeAll(file.get(), data, path); !written) return abandon(written.error());
    // WriteFileAtomic renames this file over the old one next, so its bytes have to be on the disk
    // before that; otherwise a power cut could leave the new name with missing content.
    if (!FlushFileBuffers(file.get())) return abandon(systemFail("write", path).error());
    if (!file.close()) {
      DWORD code = GetLastError();
      DeleteFileW(wide.c_str());
      return systemFail("close", path, code);
    }
    return {};
  }

  // Another program that holds either file for a moment (a virus scanner,
  // the search indexer, a cloud sync) makes the replace fail with access
  // denied or a sharing violation: that is tried again, for about two
  // seconds, before the failure is returned.
  Result<void> Rename(const std::string& from, const std::string& to) override {
    constexpr std::chrono::milliseconds kGiveUpAfter{2000};
    std::chrono::milliseconds pause{10};
    std::chrono::milliseconds waited{0};
    std::wstring wideFrom = Widen(from);
    std::wstring wideTo = Widen(to);
    for (;;) {
      if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
      }
      DWORD code = GetLastError();
      // The pauses run 10, 20, 40, 80, 160 and then 200 ms each, so a lasting refusal is returned
      // at the fifteenth try, after 2110 ms of pauses. Missing rights give the same code as a
      // brief hold, so they cost the full wait too.
      if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || waited >= kGiveUpAfter) {
        return systemFail("rename", to, code);
      }
      util::Sleep(pause);
      waited += pause;
      pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
  }

  Result<void> RemoveFile(const std::string& path) override {
    std::wstring wide = Widen(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
      return systemFail("remove", path, code);
    }
    // A link to a folder (a junction) is removed as a folder: the link
    // goes, never what it points at.
    bool folderLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A real folder has no reparse attribute and goes to DeleteFileW, which fails on it, so a
    // folder with its contents is not removed here.
    if (folderLink ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) return {};
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return systemFail("remove", path, code);
  }

  Result<std::vector<std::string>> ListDir(const std::string& path) override {
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileW(Widen(path + "/*").c_str(), &found));
    if (!search) return systemFail("list", path);
    std::vector<std::string> names;
    do {
      std::string name = Narrow(found.cFileName);
      if (name != "." && name != "..") names.push_back(std::move(name));
    } while (FindNextFileW(search.get(), &found));
    // FindNextFileW returns false both at the end and on an error; only the last error tells a
    // complete list from one broken off.
    if (GetLastError() != ERROR_NO_MORE_FILES) return systemFail("list", path);
    return names;
  }

  Result<void> AppendFile(const std::string& path, std::string_view text, Links links) override {
    BY_HANDLE_FILE_INFORMATION info{};
    // FILE_APPEND_DATA without the right to write data makes the system put each write at the
    // current end, so lines from several processes do not overwrite one another.
    RAVO_TRY_ASSIGN(WinHandle file, openRegular(path, FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS, links, "write", info));
    return writeAll(file.get(), text, path);
  }

  Result<FileLock> LockFile(const std::string& path) override {
    // No delete sharing: the file cannot be removed while it is held, so
    // the lock cannot be lost to a cleaner.
    BY_HANDLE_FILE_INFORMATION info{};
    RAVO_TRY_ASSIGN(WinHandle file, openRegular(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                OPEN_ALWAYS, Links::kRefuse, "lock", info));
    // The byte locked lies past the process id, which others can then read.
    OVERLAPPED at{};
    // OffsetHigh 1 is byte 4294967296, far past the end, where a range may still be locked.
    // Windows enforces a lock on reads as well, so locking the first byte would hide the id from
    // others.
    at.OffsetHigh = 1;
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      DWORD code = GetLastError();
      if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return systemFail("lock", path, code);
      char holder[32];
      DWORD got = 0;
      // A fresh handle reads from the start, where the id is. If the read fails, the holder stays
      // empty, but the answer is still a lock not held.
      if (!::ReadFile(file.get(), holder, sizeof holder, &got, nullptr)) got = 0;
      return FileLock(nullptr, std::string(holder, got), identityOf(info));
    }
    std::string pid = std::to_string(CurrentProcessId());
    DWORD wrote = 0;
    // Cuts the file to nothing before writing, since 678 over an older 12345 would read 67845.
    // This happens only once the lock is held; on failure the handle closes and the lock goes with
    // it.
    if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file.get()) ||
        !WriteFile(file.get(), pid.data(), static_cast<DWORD>(pid.size()), &wrote, nullptr)) {
      return systemFail("write", path);
    }
    return FileLock(std::make_unique<HeldFile>(std::move(file)), "", identityOf(info));
  }
};

}  // namespace

FileSystem& Disk() {
  static WindowsDisk disk;
  return disk;
}

}  // namespace util
