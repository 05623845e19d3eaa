#include "util/exit.h"

#include <chrono>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

#include "util/output.h"
#include "util/terminal.h"

namespace util {

void ExitProcess(int status) {
  FlushOutput(std::chrono::seconds(1));
#ifdef _WIN32
  if (console::inputModeChanged) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), console::inputModeBefore);
  // Started by a double click, the console window is Ravo's alone and closes
  // with it: keep a fatal line readable until the player has seen it.
  DWORD processes[2];
  // (Not when the player closed it at once with a second Ctrl-C.)
  if (status != 0 && status != 130 && GetConsoleProcessList(processes, 2) == 1 &&
      console::ConsoleOf(STD_INPUT_HANDLE) != nullptr) {
    console::exitOnEnter = status;
    WriteStdout("Press Enter to close this window.\n");
    wchar_t key[16];
    DWORD got = 0;
    ReadConsoleW(console::ConsoleOf(STD_INPUT_HANDLE), key, 16, &got, nullptr);
  }
#endif
  std::_Exit(status);
}

}  // namespace util
