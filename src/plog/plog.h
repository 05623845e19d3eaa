// The log: one line per call on standard error, "2006/01/02 15:04:05 message",
// and in the log file that the player can send (see SetLogFile). A line feed
// is added when the message lacks one. Each line is one write under the
// logger's lock, so lines of different threads never mix. Messages take
// "%s" placeholders only (see util::Format).
//
// `backup` and `code` name where a line comes from, for a reader of the
// source; they are not written.
#pragma once

#include <string>
#include <string_view>

#include "util/file_system.h"
#include "util/format.h"

namespace plog {

void Write(std::string_view message);

// Tells the player a sentence: one line on standard output, and in the log
// file (timestamped, as a log line), but not again on standard error, where
// it would show twice in the same window.
void Tell(std::string_view sentence);

// The largest log file; past it the file becomes "<file>.1" (and that one
// "<file>.2"), so that three files at most are kept.
inline constexpr size_t kMaxLogFile = size_t{1} << 20;

// From now on every line goes to the file at `path` too (made when missing,
// added to when there), reached through `files`. The log file is Ravo's own:
// a link standing at its path is removed and the file made anew, and
// something that is no regular file there (a folder, a pipe) leaves the log
// to the window; either is said once. An empty path ends the log file.
void SetLogFile(std::string path, util::FileSystem& files = util::Disk());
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
