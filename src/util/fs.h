// Files and folders. Paths are UTF-8. Error texts name the call, the path and
// the system's reason ("open lee sin.json: Permission denied").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

enum class FileKind { kMissing, kFile, kDirectory, kOther };

// The kind of what stands at `path`; kMissing when nothing does.
Result<FileKind> Stat(const std::string& path);

// Creates `path` and every missing parent folder with `perms`.
Result<void> MakeDirs(const std::string& path, unsigned perms);

Result<std::string> ReadFile(const std::string& path);

// Replaces the file at `path` with `data` in one step: the data goes to a
// temporary file beside it, reaches the disk, and is then renamed over
// `path`. Readers see either the old content or the new; a failure leaves the
// old file and no temporary file. A new file gets `perms`.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned perms);

Result<void> ChangeDir(const std::string& path);

// The value of an environment variable, nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

// Sets an environment variable, or removes it given nothing.
void SetEnv(const char* name, const std::optional<std::string>& value);

// The user's home folder.
Result<std::string> HomeDir();

}  // namespace util
