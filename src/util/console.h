// Standard streams. Each write is one whole text, so that lines written by
// different threads never mix. Once StartStreamWriters has been called, no
// write ever waits on the stream: a window that does not take its lines (a
// pipe nobody reads, a console the player has clicked into) costs lines,
// never the work of the thread that wrote them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace util {

// The texts waiting to be written to one stream, bounded: when full, the
// oldest go, and are counted.
class OutputQueue {
 public:
  explicit OutputQueue(size_t maxTexts = 1000, size_t maxBytes = size_t{1} << 20)
      : maxTexts_(maxTexts), maxBytes_(maxBytes) {}
  void Push(std::string text);
  // All that waits, as one text, with a line in front of it that says how
  // many lines were left out since the last Take; empty when nothing waits.
  std::string Take();
  bool Empty() const { return texts_.empty() && dropped_ == 0; }

 private:
  size_t maxTexts_;
  size_t maxBytes_;
  std::deque<std::string> texts_;
  size_t bytes_ = 0;
  size_t dropped_ = 0;
};

// From now on each standard stream has a writer of its own, which takes its
// lines from a bounded queue: writing a line never waits. On Windows the
// console window's QuickEdit mode, which holds every write from the moment
// the player clicks into the window until a key is pressed, is turned off
// until the process ends.
void StartStreamWriters();

// Writes `text` to standard output as it is.
void WriteStdout(std::string_view text);
// Writes `text` and a line feed to standard output, in one write. At a
// terminal the text is wrapped at spaces to fit kColumns (see WrapLine).
void PrintLine(std::string_view text);

// The width every line of Ravo's own fits in a window.
inline constexpr size_t kColumns = 80;
// `text` as lines of at most `columns` characters, broken at spaces (a word
// longer than a line stands alone). A continuation line is indented as the
// text after the first gap of two spaces, as in a table's second column, or
// else two more than the line itself.
std::vector<std::string> WrapLine(std::string_view text, size_t columns = kColumns);

// Whether standard output, and standard error, are a terminal (a console
// window on Windows) rather than a file or a pipe.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();
// Writes `text` to standard error as it is, in one write.
void WriteStderr(std::string_view text);

// The longest line of standard input that is kept. A longer line is
// dropped, all of it, and reported once.
inline constexpr size_t kMaxLineBytes = 4096;

// What one read of standard input gives.
struct InputLine {
  enum class Kind {
    kLine,     // `text` is one line, without its line feed
    kTooLong,  // a line grew past kMaxLineBytes; the rest of it is dropped
    kEnded,    // the input has ended (and stays ended)
  };
  Kind kind = Kind::kLine;
  std::string text;
};

// Cuts a stream of bytes into lines, holding at most `maxLine` bytes of the
// line being read: each byte is looked at once, so a line costs time in
// proportion to its length and memory within the bound.
class LineSplitter {
 public:
  explicit LineSplitter(size_t maxLine = kMaxLineBytes) : maxLine_(maxLine) {}

  // Takes the next bytes of the stream.
  void Feed(std::string_view bytes);
  // The stream has ended; a last line without a line feed is still a line.
  void End();
  // The next complete result, or nothing while more bytes are needed.
  std::optional<InputLine> Next();
  // Whether no part of a line is held (the next byte starts a line).
  bool AtLineStart() const { return current_.empty() && !dropping_; }

 private:
  size_t maxLine_;
  std::string current_;
  bool dropping_ = false;
  bool ended_ = false;
  std::vector<InputLine> ready_;
  size_t nextReady_ = 0;
};

// The process's standard input, read line by line. main makes one; nothing
// else reads standard input.
class StandardInput {
 public:
  // Reads one line as UTF-8. Fails when standard input cannot be read (a
  // closed or unreadable stream); waiting for input costs no CPU, also on a
  // stream opened for non-blocking reads.
  Result<InputLine> ReadLine();

 private:
  LineSplitter splitter_;
};

// Whether standard input is a terminal (a console window on Windows), where
// the player types, rather than a file, a pipe or nothing.
bool StandardInputIsTerminal();

// Gives the console window its title (Windows; elsewhere nothing).
void SetWindowTitle(std::string_view title);

// Ends the process at once with `status`, without running destructors of
// objects that other threads may still use; the lines still waiting to be
// written get a second to go first.
[[noreturn]] void ExitProcess(int status);

// The local date and time as "2006/01/02 15:04:05".
std::string LocalTimestamp();

}  // namespace util
