#include "util/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "util/clock.h"
#include "util/format.h"
#include "util/platform.h"
#include "util/unicode.h"
#include "util/terminal.h"

namespace util {

namespace {

std::mutex& stdoutLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& stderrLock() {
  static std::mutex lock;
  return lock;
}

void writeAll(int fd, std::string_view text) {
#ifdef _WIN32
  // A console shows UTF-16; a pipe or a file gets the UTF-8 bytes.
  if (HANDLE console = console::ConsoleOf(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) {
    std::wstring wide = Widen(text);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  while (!text.empty()) {
#ifdef _WIN32
    int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
#else
    ssize_t n = write(fd, text.data(), text.size());
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}


// A line for the terminal: every control character escaped but the line
// feed that ends it, so that no text from outside moves the cursor, colours
// the window or forges a line.
std::string terminalLine(std::string_view text) {
  bool ended = text.ends_with('\n');
  if (ended) text.remove_suffix(1);
  std::string line = unicode::EscapeControls(text);
  if (ended) line.push_back('\n');
  return line;
}

}  // namespace

void OutputQueue::Push(std::string text) {
  bytes_ += text.size();
  texts_.push_back(std::move(text));
  while (texts_.size() > maxTexts_ || (bytes_ > maxBytes_ && texts_.size() > 1)) {
    bytes_ -= texts_.front().size();
    texts_.pop_front();
    ++dropped_;
  }
}

std::string OutputQueue::Take() {
  std::string all;
  if (dropped_ != 0) {
    all = Format("(%s left out here: this window did not take them in time)\n",
                 dropped_ == 1 ? std::string("1 line was") : std::to_string(dropped_) + " lines were");
    dropped_ = 0;
  }
  for (std::string& text : texts_) all += text;
  texts_.clear();
  bytes_ = 0;
  return all;
}

namespace {

// One standard stream's writer: a thread of its own, which alone waits on
// the stream.
class StreamWriter {
 public:
  explicit StreamWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

  void Push(std::string text) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.Push(std::move(text));
    }
    changed_.notify_all();
  }

  // Waits until all that was pushed is written, but no longer than `within`.
  void Flush(std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> guard(lock_);
    WaitWithinRealTime(changed_, guard, within, [this] { return queue_.Empty() && !writing_; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return !queue_.Empty(); });
      std::string text = queue_.Take();
      writing_ = true;
      guard.unlock();
      writeAll(fd_, text);
      guard.lock();
      writing_ = false;
      changed_.notify_all();
    }
  }

  int fd_;
  std::mutex lock_;
  std::condition_variable changed_;
  OutputQueue queue_;
  bool writing_ = false;
  std::thread thread_;
};

// The writers of standard output and standard error, once started; they
// live as long as the process.
std::atomic<StreamWriter*> writers[3];

void write(int fd, std::string_view text) {
  if (StreamWriter* writer = writers[fd].load()) {
    writer->Push(std::string(text));
    return;
  }
  std::lock_guard<std::mutex> guard(fd == 1 ? stdoutLock() : stderrLock());
  writeAll(fd, text);
}

}  // namespace

void StartStreamWriters() {
  for (int fd : {1, 2}) {
    if (writers[fd].load() == nullptr) writers[fd] = new StreamWriter(fd);
  }
#ifdef _WIN32
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (console::ConsoleOf(STD_INPUT_HANDLE) != nullptr && GetConsoleMode(input, &mode) && (mode & ENABLE_QUICK_EDIT_MODE)) {
    console::inputModeBefore = mode;
    console::inputModeChanged = SetConsoleMode(input, (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS) != 0;
  }
#endif
}

void WriteStdout(std::string_view text) { write(1, terminalLine(text)); }

void PrintLine(std::string_view text) {
  static const bool terminal = StandardOutputIsTerminal();
  if (!terminal) {
    WriteStdout(std::string(text) + "\n");
    return;
  }
  // Each line of the wrapped text is made safe on its own, and they go in
  // one write.
  std::string lines;
  // The terminal's width as it is now (the player may have resized it).
  size_t columns = std::max<size_t>(TerminalColumns().value_or(kColumns), 20);
  for (const std::string& line : WrapLine(text, columns)) lines += terminalLine(line + "\n");
  write(1, lines);
}

std::vector<std::string> WrapLine(std::string_view text, size_t columns) {
  // A wide character (Hangul, CJK) takes two columns.
  auto width = [](std::string_view piece) { return unicode::Columns(piece); };
  size_t lead = text.find_first_not_of(' ');
  if (lead == std::string_view::npos || width(text) <= columns) return {std::string(text)};
  // The hanging indent: a table's second column, or two more than the line.
  size_t indent = lead + 2;
  if (size_t gap = text.find("  ", lead); gap != std::string_view::npos) {
    size_t column = text.find_first_not_of(' ', gap);
    if (column != std::string_view::npos && column < columns / 2) indent = column;
  }
  std::vector<std::string> lines;
  std::string line(lead, ' ');
  size_t lineWidth = lead;
  bool empty = true;  // no word on the line yet
  size_t spaces = 0;  // between the last word and the next
  for (size_t at = lead; at < text.size();) {
    size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    size_t wordWidth = width(word);
    if (!empty && lineWidth + spaces + wordWidth > columns) {
      lines.push_back(std::move(line));
      line.assign(indent, ' ');
      lineWidth = indent;
      empty = true;
    } else if (!empty) {
      line.append(spaces, ' ');
      lineWidth += spaces;
    }
    line.append(word);
    lineWidth += wordWidth;
    empty = false;
    at = end;
    for (spaces = 0; at < text.size() && text[at] == ' '; ++at) ++spaces;
  }
  if (!empty) lines.push_back(std::move(line));
  return lines;
}

void WriteStderr(std::string_view text) { write(2, text); }

bool StandardOutputIsTerminal() { return IsTerminal(1); }

bool StandardErrorIsTerminal() { return IsTerminal(2); }

void SetWindowTitle(std::string_view title) {
#ifdef _WIN32
  SetConsoleTitleW(Widen(title).c_str());
#else
  (void)title;
#endif
}

void FlushOutput(std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (int fd : {1, 2}) {
    StreamWriter* writer = writers[fd].load();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (writer != nullptr && left.count() > 0) writer->Flush(left);
  }
}

}  // namespace util
