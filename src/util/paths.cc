/*
 * Changes the current directory and turns paths into absolute ones, with one implementation for
 * Windows and one for POSIX. A relative path is resolved against the directory current at the time
 * of the call, so it must be resolved before ChangeDir if it refers to the old one. Windows
 * results use "/" inside the program, and ShownPath turns them back for display.
 */
#include "util/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "util/format.h"
#include "util/platform.h"

namespace util {

std::string ShownPath(std::string_view path) {
  std::string shown(path);
#ifdef _WIN32
  std::replace(shown.begin(), shown.end(), '/', '\\');
#endif
  return shown;
}

#ifdef _WIN32

Result<void> ChangeDir(const std::string& path) {
  if (!SetCurrentDirectoryW(Widen(path).c_str())) {
    return Fail(Format("chdir %s: %s", path, SystemErrorText(GetLastError())));
  }
  return {};
}

Result<std::string> AbsolutePath(const std::string& path) {
  std::wstring wide = Widen(path);
  // With no buffer the call gives the size needed, terminating null included; the second call
  // gives the length without it, hence the resize below.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  if (size != 0) size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (size == 0) return Fail(Format("resolve %s: %s", path, SystemErrorText(GetLastError())));
  full.resize(size);
  std::string narrow = Narrow(full);
  std::replace(narrow.begin(), narrow.end(), '\\', '/');
  return narrow;
}

#else

Result<void> ChangeDir(const std::string& path) {
  if (chdir(path.c_str()) != 0) return Fail(Format("chdir %s: %s", path, std::strerror(errno)));
  return {};
}

Result<std::string> AbsolutePath(const std::string& path) {
  // The path is only joined to the directory, not normalised: "../a" under "/x/y" becomes
  // "/x/y/../a".
  if (path.starts_with("/")) return path;
  std::string cwd(4096, '\0');
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return Fail(Format("getcwd %s: %s", path, std::strerror(errno)));
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + "/" + path;
}

#endif

}  // namespace util
