/*
 * Reads and sets environment variables and finds the user's folders, with one set of functions for
 * Windows and one for other systems. HomeDir goes through GetEnv, so a value set with SetEnv
 * changes its answer. A folder that cannot be found comes back as an error, while an unset
 * variable is an empty optional and not an error.
 */
#include "util/env.h"

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "util/format.h"
#include "util/handle.h"
#include "util/platform.h"

namespace util {

#ifdef _WIN32

std::optional<std::string> GetEnv(const char* name) {
  std::wstring wideName = Widen(name);
  SetLastError(ERROR_SUCCESS);  // an empty variable answers 0 without setting an error
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // The first call counts the closing null, the second does not: abc gives 4, then 3, and the
  // resize drops the null from the text.
  value.resize(got);
  return Narrow(value);
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
  // A null value removes the variable. The widened text is a temporary that lives until the call
  // has returned.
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

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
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
  // Without HOME, the user database is asked. Its entry lies in static memory that a later call
  // may overwrite, so the path is copied out.
  struct passwd* entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] != '\0') return std::string(entry->pw_dir);
  return Fail("$HOME is not defined");
}

#endif

}  // namespace util
