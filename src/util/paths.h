// The process's current directory, and paths made independent of it.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

Result<void> ChangeDir(const std::string& path);

// `path` made absolute against the current directory, so that later uses do
// not depend on it.
Result<std::string> AbsolutePath(const std::string& path);

// `path` as the system shows paths to its users: with "\" between its parts
// on Windows ("C:\Users\ann\Documents\RavoData"); unchanged elsewhere.
std::string ShownPath(std::string_view path);

}  // namespace util
