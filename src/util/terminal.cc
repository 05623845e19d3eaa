#include "util/terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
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
