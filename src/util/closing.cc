#include "util/closing.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "util/clock.h"
#include "util/output.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace util {

namespace {

// What was asked for: the close routine, whether a request came already, and
// the threads that take requests and close. They live as long as the
// process, which ends in the close routine: they are never joined, and never
// detached.
struct Requests {
  std::function<void(const CloseRequest&)> close;
  std::function<void()> atOnce;
  std::atomic<bool> closing{false};
  std::thread closer;   // runs the close routine, from the first request on
  std::thread signals;  // takes the signals that ask to close (POSIX)
};
Requests& requests() {
  // Never destroyed: its threads end with the process.
  static Requests* state = new Requests;
  return *state;
}

// The terminal echoed "^C" where the cursor stood: what Ravo says next
// starts on a line of its own.
void afterEcho(const CloseRequest& request) {
  if (request.what == "Ctrl-C" && StandardOutputIsTerminal()) WriteStdout("\n");
}

// Starts the program's own way of ending, once; true for the first request.
bool startClosing(CloseRequest request) {
  afterEcho(request);
  if (requests().closing.exchange(true)) return false;
  requests().closer = std::thread([request = std::move(request)] { requests().close(request); });
  return true;
}

// A second Ctrl-C: the process ends at once.
[[noreturn]] void closeAtOnce() {
  if (requests().atOnce) requests().atOnce();
  std::_Exit(130);
}

#ifdef _WIN32

// Runs on a thread the system makes for the event, not in a signal handler.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (!startClosing({event == CTRL_C_EVENT ? "Ctrl-C" : "Ctrl-Break", std::nullopt})) closeAtOnce();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      // The system ends the process as soon as this returns, and about 5 s
      // after the event in any case: 4 s are the program's.
      const char* what = event == CTRL_CLOSE_EVENT    ? "the window was closed"
                         : event == CTRL_LOGOFF_EVENT ? "the player logs off"
                                                      : "Windows shuts down";
      startClosing({what, std::chrono::seconds(4)});
      for (;;) util::Sleep(std::chrono::hours(1));
    }
    default:
      return FALSE;
  }
}

#endif

}  // namespace

void NoteClosing() { requests().closing = true; }

void OnCloseRequest(std::function<void(const CloseRequest&)> close, std::function<void()> atOnce) {
  requests().close = std::move(close);
  requests().atOnce = std::move(atOnce);
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  // A standard stream whose reader is gone fails its writes; it ends nothing.
  signal(SIGPIPE, SIG_IGN);
  // Every thread started from here on keeps these signals blocked: one
  // thread takes them, in order, with sigwait.
  sigset_t asked;
  sigemptyset(&asked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&asked, sig);
  pthread_sigmask(SIG_BLOCK, &asked, nullptr);
  requests().signals = std::thread([asked] {
    for (;;) {
      int sig = 0;
      if (sigwait(&asked, &sig) != 0) continue;
      const char* what = sig == SIGINT ? "Ctrl-C" : sig == SIGHUP ? "the terminal was closed" : "SIGTERM";
      if (!startClosing({what, std::nullopt}) && sig == SIGINT) closeAtOnce();
    }
  });
#endif
}

}  // namespace util
