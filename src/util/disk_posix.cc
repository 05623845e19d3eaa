// The disk's primitives on POSIX systems (Linux, macOS).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/file_system.h"
#include "util/format.h"
#include "util/handle.h"
#include "util/platform.h"

namespace util {

namespace {

// The default `code` reads errno at the call, so nothing that may change errno can stand between
// the failed call and this one. A caller that cleans up first saves the code and passes it.
std::unexpected<Error> systemFail(std::string_view op, const std::string& path, int code = errno) {
  // A link where none is followed reads as "Too many levels of symbolic
  // links", which says nothing to a player.
  std::string reason = code == ELOOP ? "it is a symbolic link, which is not followed" : std::strerror(code);
  return Fail(Format("%s %s: %s", op, path, reason), reason);
}

// O_NOFOLLOW concerns only the last part of the path; links among the directories before it are
// still followed.
int noFollow(Links links) { return links == Links::kRefuse ? O_NOFOLLOW : 0; }

// Device and inode together name a file whatever path led to it: device 5, inode 12 gives "5:12".
std::string identityOf(const struct stat& info) {
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// Opens a file that must be a regular one: a pipe or a device at the path
// is never waited on (the open does not block) and never used.
Result<Fd> openRegular(const std::string& path, int flags, Links links, std::string_view op, struct stat& info) {
  // The mode 0644 counts only when `flags` has O_CREAT and the file is new.
  Fd fd(open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | noFollow(links), 0644));
  if (!fd) return systemFail("open", path);
  // The checks ask the open descriptor, not the path, so the file checked is the file used even if
  // the path is replaced meanwhile.
  if (fstat(fd.get(), &info) != 0) return systemFail(op, path);
  if (S_ISDIR(info.st_mode)) return systemFail(op, path, EISDIR);
  if (!S_ISREG(info.st_mode)) return Fail(Format("%s %s: not a regular file", op, path), "it is not a regular file");
  // Reads and writes of a regular file block as they always do.
  int status = fcntl(fd.get(), F_GETFL);
  if (status >= 0) fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// One write may take only part of the data: if 4 of 10 bytes go, the next round starts at the
// fifth.
Result<void> writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t wrote = write(fd, data.data(), data.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return systemFail("write", path);
    }
    data.remove_prefix(static_cast<size_t>(wrote));
  }
  return {};
}

// A flock lock lasts while its open file does, so owning the descriptor is what holds the lock.
struct HeldFile final : FileLock::Held {
  explicit HeldFile(Fd held) : file(std::move(held)) {}
  Fd file;
};

class PosixDisk final : public FileSystem {
 public:
  Result<FileInfo> Stat(const std::string& path, Links links) override {
    struct stat info {};
    // lstat describes a link itself, so kLink can come only from this branch; stat reports what
    // the link leads to.
    int got = links == Links::kFollow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (got != 0) {
      // A missing path is an answer, not a failure: the caller gets a default FileInfo. A followed
      // link that leads nowhere ends here too.
      if (errno == ENOENT) return FileInfo{};
      return systemFail("stat", path);
    }
    FileKind kind = S_ISDIR(info.st_mode)   ? FileKind::kDirectory
                    : S_ISREG(info.st_mode) ? FileKind::kFile
                    : S_ISLNK(info.st_mode) ? FileKind::kLink
                                            : FileKind::kOther;
    return FileInfo{kind, static_cast<uint64_t>(info.st_size), info.st_mtime, identityOf(info)};
  }

  Result<void> MakeDir(const std::string& path, unsigned perms) override {
    if (mkdir(path.c_str(), static_cast<mode_t>(perms)) == 0) return {};
    int code = errno;
    struct stat info {};
    // A directory that is already there counts as success, also through a link. The code was saved
    // above because this stat may overwrite errno.
    if (code == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return systemFail("mkdir", path, code == EEXIST ? ENOTDIR : code);
  }

  Result<std::string> ReadFile(const std::string& path, size_t maxBytes, Links links) override {
    struct stat info {};
    RAVO_TRY_ASSIGN(Fd fd, openRegular(path, O_RDONLY, links, "read", info));
    auto tooLarge = [&] {
      return Fail(Format("read %s: larger than %s bytes", path, std::to_string(maxBytes)),
                  Format("it is larger than %s bytes", std::to_string(maxBytes)));
    };
    // Refuses a large file before reading any of it; a file of exactly `maxBytes` passes.
    if (static_cast<uint64_t>(info.st_size) > maxBytes) return tooLarge();
    std::string data;
    char chunk[8192];
    for (;;) {
      ssize_t got = read(fd.get(), chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        return systemFail("read", path);
      }
      if (got == 0) break;
      // A file that grows while it is read is held to the same bound.
      if (data.size() + static_cast<size_t>(got) > maxBytes) return tooLarge();
      data.append(chunk, static_cast<size_t>(got));
    }
    return data;
  }

  Result<void> WriteNewFile(const std::string& path, std::string_view data, unsigned perms) override {
    // O_EXCL fails if anything is at the path, so the clean-up below only ever follows a file this
    // call created.
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(perms)));
    if (!fd) return systemFail("open", path);
    // A file that failed to be written whole is not left behind.
    auto abandon = [&](Error error) {
      fd.reset();
      unlink(path.c_str());
      return std::unexpected(std::move(error));
    };
    if (auto written = writeAll(fd.get(), data, path); !written) return abandon(written.error());
    // The error is built before abandon runs, so errno is still that of fsync and not of the
    // unlink.
    if (fsync(fd.get()) != 0) return abandon(systemFail("write", path).error());
    // Closing can report a late write error, so success is returned only after it.
    if (!fd.close()) {
      int code = errno;
      unlink(path.c_str());
      return systemFail("close", path, code);
    }
    return {};
  }

  Result<void> Rename(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) return systemFail("rename", to);
    return {};
  }

  Result<void> RemoveFile(const std::string& path) override {
    // A file already gone counts as removed, so a repeated call succeeds. A link is removed
    // itself, not its target.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return systemFail("remove", path);
  }

  Result<std::vector<std::string>> ListDir(const std::string& path) override {
    Dir dir(opendir(path.c_str()));
    if (!dir) return systemFail("list", path);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (dirent* entry = readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return systemFail("list", path);
    return names;
  }

  Result<void> AppendFile(const std::string& path, std::string_view text, Links links) override {
    struct stat info {};
    // O_APPEND puts each write at the file's current end, whatever others have added since the
    // open.
    RAVO_TRY_ASSIGN(Fd fd, openRegular(path, O_WRONLY | O_APPEND | O_CREAT, links, "write", info));
    return writeAll(fd.get(), text, path);
  }

  Result<FileLock> LockFile(const std::string& path) override {
    struct stat info {};
    RAVO_TRY_ASSIGN(Fd fd, openRegular(path, O_RDWR | O_CREAT, Links::kRefuse, "lock", info));
    // LOCK_NB makes this return at once. A lock held elsewhere is a normal result: a FileLock
    // without a HeldFile, carrying what the holder wrote in the file.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return systemFail("lock", path);
      char holder[32];
      ssize_t got = pread(fd.get(), holder, sizeof holder, 0);
      // The text may be empty, as when the holder has the lock but has not written its number yet.
      return FileLock(nullptr, std::string(holder, got > 0 ? static_cast<size_t>(got) : 0), identityOf(info));
    }
    std::string pid = std::to_string(CurrentProcessId());
    // Emptied only once the lock is held, so a holder's number is never wiped. Without this, "678"
    // written over "12345" would read "67845".
    if (ftruncate(fd.get(), 0) != 0 ||
        pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      return systemFail("write", path);
    }
    return FileLock(std::make_unique<HeldFile>(std::move(fd)), "", identityOf(info));
  }
};

}  // namespace

FileSystem& Disk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace util
