// How a name becomes the name of the file that holds its set: the one rule
// for everything that decides about files (the store, the champion list's
// check that no two champions share a file, the console).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace setfile {

// The name of the set applied to every champion without a set of its own.
inline constexpr std::string_view kDefault = "default";

// What ends the name of every set's file.
inline constexpr std::string_view kSuffix = ".json";

// The file that holds a name's set: the name in lower case, character by
// character (the simple lower-case mapping: capital I with dot above becomes
// a plain i, a byte that is not valid UTF-8 becomes U+FFFD), followed by
// ".json"; "ahri.json". A name whose file name is not one on every platform
// (see util::PortableNameProblem), and so could also reach outside the
// settings folder, is refused with why.
util::Result<std::string> FileName(std::string_view name);

// Why a name has no file (as FileName refuses it, less the name), or
// nothing when it has one.
std::optional<std::string> NameProblem(std::string_view name);

// The way back: the name part of a set's file name ("ahri" of "ahri.json"),
// or nothing for a name no set's file has.
std::optional<std::string> StemOf(std::string_view fileName);

// A form of a file name under which two file names are the same file on some
// file system a settings folder may move to: Windows and macOS take letter
// case as one, so "ıvern.json" is "ivern.json" there, and "σ.json" is "ς.json".
std::string SameFileForm(std::string_view fileName);

// Whether `name` names the default set, in any letter case.
bool IsDefault(std::string_view name);

}  // namespace setfile
