// Which names every platform takes as file names, so that a folder can move
// between them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The longest name, in bytes, that PortableNameProblem takes.
inline constexpr size_t kMaxPortableName = 64;

// Why `name` cannot be the name of a file (before its extension) on every
// platform a folder may move to, or nothing when it can: it holds a control
// character or a line break, a NUL, one of / \ : < > " | ? *, ends with a
// dot or a space, names a device on Windows ("con", "com1", ...), or is longer
// than kMaxPortableName bytes.
std::optional<std::string> PortableNameProblem(std::string_view name);

}  // namespace util
