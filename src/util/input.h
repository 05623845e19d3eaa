// Standard input, read line by line within a bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace util {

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

}  // namespace util
