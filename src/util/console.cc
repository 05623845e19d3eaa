#include "util/console.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "util/format.h"
#include "util/platform.h"

namespace util {

namespace {

std::mutex& StdoutLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& StderrLock() {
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
HANDLE ConsoleOf(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

#endif

void WriteAll(int fd, std::string_view text) {
#ifdef _WIN32
  // A console shows UTF-16; a pipe or a file gets the UTF-8 bytes.
  if (HANDLE console = ConsoleOf(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) {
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

void WriteStdout(std::string_view text) {
  std::lock_guard<std::mutex> guard(StdoutLock());
  WriteAll(1, text);
}

void PrintLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteStdout(line);
}

void WriteStderr(std::string_view text) {
  std::lock_guard<std::mutex> guard(StderrLock());
  WriteAll(2, text);
}

Result<std::optional<std::string>> ReadLine() {
  static std::string buffer;
  static bool ended = false;
  for (;;) {
    size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    if (ended) {
      if (buffer.empty()) return std::optional<std::string>();
      std::string line;
      line.swap(buffer);
      return line;
    }
    char chunk[4096];
#ifdef _WIN32
    if (HANDLE console = ConsoleOf(STD_INPUT_HANDLE)) {
      // The console gives UTF-16, whatever its code page: a name with accents works.
      wchar_t wide[1024];
      DWORD got = 0;
      if (!ReadConsoleW(console, wide, 1024, &got, nullptr)) {
        return Fail(Format("read standard input: %s", SystemErrorText(GetLastError())));
      }
      if (int status = exitOnEnter.load(); status >= 0) std::_Exit(status);
      if (got == 0) {
        ended = true;
        continue;
      }
      std::string text = Narrow(std::wstring_view(wide, got));
      // Ctrl+Z at the start of a line ends console input.
      if (buffer.empty() && text.starts_with("\x1a")) {
        ended = true;
        continue;
      }
      for (char c : text) {
        if (c != '\r') buffer.push_back(c);
      }
      continue;
    }
    int n = _read(0, chunk, sizeof chunk);
#else
    ssize_t n = read(0, chunk, sizeof chunk);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Format("read standard input: %s", std::strerror(errno)));
    }
    if (n == 0) {
      ended = true;
      continue;
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void ExitProcess(int status) {
#ifdef _WIN32
  // Started by a double click, the console window is Ravo's alone and closes
  // with it: keep a fatal line readable until the player has seen it.
  DWORD processes[2];
  if (status != 0 && GetConsoleProcessList(processes, 2) == 1 && ConsoleOf(STD_INPUT_HANDLE) != nullptr) {
    exitOnEnter = status;
    WriteStdout("Press Enter to close this window.\n");
    wchar_t key[16];
    DWORD got = 0;
    ReadConsoleW(ConsoleOf(STD_INPUT_HANDLE), key, 16, &got, nullptr);
  }
#endif
  std::_Exit(status);
}

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

}  // namespace util
