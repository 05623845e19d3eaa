// The process's environment: variables, and the user's own folders.
#pragma once

#include <optional>
#include <string>

#include "util/error.h"

namespace util {

// The value of an environment variable, nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

// Sets an environment variable, or removes it given nothing.
void SetEnv(const char* name, const std::optional<std::string>& value);

// The user's home folder.
Result<std::string> HomeDir();

// The user's Documents folder as Windows knows it (wherever the profile lies,
// whatever the account was renamed to), with "/" between its parts. Windows
// only; elsewhere it fails.
Result<std::string> KnownDocumentsFolder();

}  // namespace util
