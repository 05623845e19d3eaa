// The log: one line per call, "2006/01/02 15:04:05 message", in the log file
// that the player can send (see SetLogFile), and on standard error unless
// that is the player's window (see ShowLogLines). A line feed is added when
// the message lacks one. Each line is one write under the logger's lock, so
// lines of different threads never mix. Messages take "%s" placeholders only
// (see util::Format).
//
// `backup` and `code` name where a line comes from, for a reader of the
// source; they are not written.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "plog/message.h"
#include "util/file_system.h"
#include "util/format.h"

namespace plog {

void Write(std::string_view message);

// Tells the player a message: its words through the face (at the console, a
// line on standard output), and in the log file (timestamped, as a log
// line), but not again on standard error, where they would show twice in the
// same window; its detail as a log line of its own, right after.
void Tell(const Message& message);
inline void Tell(Kind kind, std::string words, std::string detail = {}) {
  Tell(Message{kind, std::move(words), std::move(detail)});
}
// Shows the player a line of the answer to what they typed (a list, a set,
// a usage hint) through the face, as a message of kind kAnswer: the log does
// not keep it.
void Show(std::string_view line);

// A message whose technical reason is `cause`'s text; its words give the
// plain one (see Why).
inline void Tell(Kind kind, std::string words, const util::Error& cause) {
  Tell(Message{kind, std::move(words), cause.text});
}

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

// Whether log lines are shown on standard error as well as kept in the log
// file: yes when standard error is a file, a pipe or a service's log; no
// when it is the player's window, where the player reads sentences (Tell)
// instead. Without a log file they are shown in any case, and a fatal line
// is always told. Set once at start.
void ShowLogLines(bool show);

// Ends the process with exit status 1, as after a fatal line.
[[noreturn]] void ExitFatal();

// A fatal line: logged, and, when log lines are not shown (the player's
// window), told as a sentence rather than as a log line.
void WriteFatal(std::string_view message);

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
  WriteFatal(util::Format(message, args...));
  ExitFatal();
}

}  // namespace plog
