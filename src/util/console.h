// Standard streams. Each write is one whole text under a lock, so that lines
// written by different threads never mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

// Writes `text` to standard output as it is.
void WriteStdout(std::string_view text);
// Writes `text` and a line feed to standard output, in one write.
void PrintLine(std::string_view text);
// Writes `text` to standard error as it is, in one write.
void WriteStderr(std::string_view text);

// Reads one line of standard input as UTF-8, without its line feed. Nothing
// when the input has ended; a last line without a line feed is still a line.
Result<std::optional<std::string>> ReadLine();

// Ends the process at once with `status`, without running destructors of
// objects that other threads may still use.
[[noreturn]] void ExitProcess(int status);

// The local date and time as "2006/01/02 15:04:05".
std::string LocalTimestamp();

}  // namespace util
