#include "util/terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace util {

bool IsTerminal(int fd) {
#ifdef _WIN32
  static constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  return fd >= 0 && fd <= 2 && console::ConsoleOf(kStreams[fd]) != nullptr;
#else
  return isatty(fd) != 0;
#endif
}

std::optional<size_t> TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE output = console::ConsoleOf(STD_OUTPUT_HANDLE);
  if (output == nullptr || !GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  int width = info.srWindow.Right - info.srWindow.Left + 1;
  // The console moves to the next line as soon as a line fills its width:
  // a line one column shorter ends where its line feed does.
  if (width < 2) return std::nullopt;
  return static_cast<size_t>(width - 1);
#else
  winsize size{};
  if (ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<size_t>(size.ws_col);
#endif
}

}  // namespace util

#ifdef _WIN32

namespace util::console {

namespace {

// The standard streams carry bytes as they are: no "\r" added before each
// line feed, no Ctrl+Z read as the end.
const bool binaryStreams = [] {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  return true;
}();

}  // namespace

// The console handle behind a standard stream, or nothing when the stream is
// redirected to a file or a pipe.
HANDLE ConsoleOf(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

std::atomic<int> exitOnEnter{-1};
std::atomic<DWORD> inputModeBefore{0};
std::atomic<bool> inputModeChanged{false};

}  // namespace util::console

#endif
