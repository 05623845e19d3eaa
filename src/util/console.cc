#include "util/console.h"
#include "util/clock.h"
#include "util/unicode.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "util/format.h"
#include "util/platform.h"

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

#ifdef _WIN32

// The standard streams carry bytes as they are: no "\r" added before each
// line feed, no Ctrl+Z read as the end.
const bool binaryStreams = [] {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  return true;
}();

// Set while a fatal line waits for Enter: the main thread may be reading the
// console at that moment, and then the Enter reaches it instead.
std::atomic<int> exitOnEnter{-1};

// The console handle behind a standard stream, or nothing when the stream is
// redirected to a file or a pipe.
HANDLE consoleOf(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

#endif

void writeAll(int fd, std::string_view text) {
#ifdef _WIN32
  // A console shows UTF-16; a pipe or a file gets the UTF-8 bytes.
  if (HANDLE console = consoleOf(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) {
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

}  // namespace

namespace {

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
    changed_.wait_for(guard, within, [this] { return queue_.Empty() && !writing_; });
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

#ifdef _WIN32
// The console input's mode before QuickEdit was turned off, to put back.
std::atomic<DWORD> inputModeBefore{0};
std::atomic<bool> inputModeChanged{false};
#endif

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
  if (consoleOf(STD_INPUT_HANDLE) != nullptr && GetConsoleMode(input, &mode) && (mode & ENABLE_QUICK_EDIT_MODE)) {
    inputModeBefore = mode;
    inputModeChanged = SetConsoleMode(input, (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS) != 0;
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
  for (const std::string& line : WrapLine(text)) lines += terminalLine(line + "\n");
  write(1, lines);
}

std::vector<std::string> WrapLine(std::string_view text, size_t columns) {
  auto width = [](std::string_view piece) {
    size_t characters = 0;
    for (size_t i = 0; i < piece.size(); i += unicode::DecodeUtf8(piece, i).size) ++characters;
    return characters;
  };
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

void LineSplitter::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    std::string_view part = bytes.substr(0, newline);
    if (!dropping_) {
      if (current_.size() + part.size() > maxLine_) {
        dropping_ = true;
        std::string().swap(current_);
        ready_.push_back({InputLine::Kind::kTooLong, {}});
      } else {
        current_.append(part);
      }
    }
    if (newline == std::string_view::npos) return;
    if (!dropping_) ready_.push_back({InputLine::Kind::kLine, std::move(current_)});
    current_.clear();
    dropping_ = false;
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::End() {
  if (ended_) return;
  ended_ = true;
  if (!dropping_ && !current_.empty()) ready_.push_back({InputLine::Kind::kLine, std::move(current_)});
  current_.clear();
  dropping_ = false;
}

std::optional<InputLine> LineSplitter::Next() {
  if (nextReady_ < ready_.size()) {
    InputLine line = std::move(ready_[nextReady_++]);
    if (nextReady_ == ready_.size()) {
      ready_.clear();
      nextReady_ = 0;
    }
    return line;
  }
  if (ended_) return InputLine{InputLine::Kind::kEnded, {}};
  return std::nullopt;
}

Result<InputLine> StandardInput::ReadLine() {
  for (;;) {
    if (std::optional<InputLine> line = splitter_.Next()) return *line;
    char chunk[4096];
#ifdef _WIN32
    if (HANDLE console = consoleOf(STD_INPUT_HANDLE)) {
      // The console gives UTF-16, whatever its code page: a name with accents works.
      wchar_t wide[1024];
      DWORD got = 0;
      if (!ReadConsoleW(console, wide, 1024, &got, nullptr)) {
        return Fail(Format("read standard input: %s", SystemErrorText(GetLastError())));
      }
      if (int status = exitOnEnter.load(); status >= 0) std::_Exit(status);
      if (got == 0) {
        splitter_.End();
        continue;
      }
      std::string text = Narrow(std::wstring_view(wide, got));
      // Ctrl+Z at the start of a line ends console input.
      if (splitter_.AtLineStart() && text.starts_with("\x1a")) {
        splitter_.End();
        continue;
      }
      std::erase(text, '\r');
      splitter_.Feed(text);
      continue;
    }
    int n = _read(0, chunk, sizeof chunk);
#else
    ssize_t n = read(0, chunk, sizeof chunk);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
#ifndef _WIN32
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A stream opened for non-blocking reads: wait until it has something.
        pollfd waiting{0, POLLIN, 0};
        poll(&waiting, 1, -1);
        continue;
      }
#endif
      return Fail(Format("read standard input: %s", std::strerror(errno)));
    }
    if (n == 0) {
      splitter_.End();
      continue;
    }
    splitter_.Feed(std::string_view(chunk, static_cast<size_t>(n)));
  }
}

bool StandardInputIsTerminal() {
#ifdef _WIN32
  return consoleOf(STD_INPUT_HANDLE) != nullptr;
#else
  return isatty(0) != 0;
#endif
}

bool StandardOutputIsTerminal() {
#ifdef _WIN32
  return consoleOf(STD_OUTPUT_HANDLE) != nullptr;
#else
  return isatty(1) != 0;
#endif
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return consoleOf(STD_ERROR_HANDLE) != nullptr;
#else
  return isatty(2) != 0;
#endif
}

void SetWindowTitle(std::string_view title) {
#ifdef _WIN32
  SetConsoleTitleW(Widen(title).c_str());
#else
  (void)title;
#endif
}

void ExitProcess(int status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (int fd : {1, 2}) {
    StreamWriter* writer = writers[fd].load();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (writer != nullptr && left.count() > 0) writer->Flush(left);
  }
#ifdef _WIN32
  if (inputModeChanged) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), inputModeBefore);
  // Started by a double click, the console window is Ravo's alone and closes
  // with it: keep a fatal line readable until the player has seen it.
  DWORD processes[2];
  // (Not when the player closed it at once with a second Ctrl-C.)
  if (status != 0 && status != 130 && GetConsoleProcessList(processes, 2) == 1 &&
      consoleOf(STD_INPUT_HANDLE) != nullptr) {
    exitOnEnter = status;
    WriteStdout("Press Enter to close this window.\n");
    wchar_t key[16];
    DWORD got = 0;
    ReadConsoleW(consoleOf(STD_INPUT_HANDLE), key, 16, &got, nullptr);
  }
#endif
  std::_Exit(status);
}

std::string LocalTimestamp() { return LocalTime(std::time(nullptr), "%Y/%m/%d %H:%M:%S"); }

}  // namespace util
