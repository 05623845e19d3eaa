// The terminal behind the standard streams, which the output, the input and
// the exit share: whether a stream is one, and on Windows the console's
// handles and the modes Ravo changes.
#pragma once

#include <cstddef>
#include <optional>

namespace util {

// Whether standard stream `fd` (0, 1 or 2) is a terminal (on Windows, a
// console) rather than a file or a pipe.
bool IsTerminal(int fd);

// The columns a line may take at the terminal of standard output: its width
// now, or nothing when it does not say.
std::optional<size_t> TerminalColumns();

}  // namespace util

#ifdef _WIN32

#include <windows.h>

#include <atomic>

namespace util::console {

// The console handle behind a standard stream, or nothing when the stream is
// redirected to a file or a pipe.
HANDLE ConsoleOf(DWORD stream);

// Set while a fatal line waits for Enter: the main thread may be reading the
// console at that moment, and then the Enter reaches it instead.
extern std::atomic<int> exitOnEnter;

// The console input's mode before QuickEdit was turned off, to put back.
extern std::atomic<DWORD> inputModeBefore;
extern std::atomic<bool> inputModeChanged;

}  // namespace util::console

#endif
