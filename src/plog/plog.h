// The log: one line per call on standard error, "2006/01/02 15:04:05 message".
// A line feed is added when the message lacks one. Each line is one write
// under the logger's lock, so lines of different threads never mix. Messages
// take "%s" placeholders only (see util::Format).
//
// `backup` and `code` name where a line comes from, for a reader of the
// source; they are not written.
#pragma once

#include <string>
#include <string_view>

#include "util/format.h"

namespace plog {

void Write(std::string_view message);

// The largest log file; past it the file becomes "<file>.1" (and that one
// "<file>.2"), so that three files at most are kept.
inline constexpr size_t kMaxLogFile = size_t{1} << 20;

// From now on every line goes to the file at `path` too (made when missing,
// added to when there), for the player to send when something is wrong.
void SetLogFile(std::string path);
// The log file, empty when there is none.
std::string LogFile();

// Ends the process with exit status 1, as after a fatal line.
[[noreturn]] void ExitFatal();

template <typename... Args>
void Infof(std::string_view message, const Args&... args) {
  Write(util::Format(message, args...));
}

template <typename... Args>
void ErrorfWithBackup(std::string_view /*backup*/, std::string_view message, const Args&... args) {
  Write(util::Format(message, args...));
}

template <typename... Args>
[[noreturn]] void FatalfWithCode(std::string_view /*code*/, std::string_view message, const Args&... args) {
  Write(util::Format(message, args...));
  ExitFatal();
}

}  // namespace plog
