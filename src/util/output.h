// Standard output and standard error. Each write is one whole text, so that
// lines written by different threads never mix. Once StartStreamWriters has
// been called, no write ever waits on the stream: a window that does not take
// its lines (a pipe nobody reads, a console the player has clicked into) costs
// lines, never the work of the thread that wrote them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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
// terminal the text is wrapped at spaces to fit its width, kColumns when it
// does not say (see WrapLine); a pipe or a file gets it unwrapped.
void PrintLine(std::string_view text);

// The width lines are wrapped to at a terminal that does not say its own.
inline constexpr size_t kColumns = 80;
// `text` as lines of at most `columns` columns (a wide character takes two),
// broken at spaces (a word
// longer than a line stands alone). A continuation line is indented as the
// text after the first gap of two spaces, as in a table's second column, or
// else two more than the line itself.
std::vector<std::string> WrapLine(std::string_view text, size_t columns = kColumns);

// Writes `text` to standard error as it is, in one write.
void WriteStderr(std::string_view text);

// Waits until what waits to be written has been, at most `within` (real
// time: the window takes its lines at its own pace).
void FlushOutput(std::chrono::milliseconds within);

// Whether standard output, and standard error, are a terminal (a console
// window on Windows) rather than a file or a pipe.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// Gives the console window its title (Windows; elsewhere nothing).
void SetWindowTitle(std::string_view title);

}  // namespace util
