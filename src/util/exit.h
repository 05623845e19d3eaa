// The one way the process ends: the lines still waiting to be written go
// first.
#pragma once

namespace util {

// Ends the process at once with `status`, without running destructors of
// objects that other threads may still use; the lines still waiting to be
// written get a second to go first. On Windows, a console window that is
// Ravo's alone stays open after a failure (not after a second Ctrl-C) until
// the player presses Enter, so that the last line can be read.
[[noreturn]] void ExitProcess(int status);

}  // namespace util
