// How the player or the system asks the program to close: Ctrl-C (and
// Ctrl-Break), a terminal or console window closed, a log-off or a shut-down,
// a polite kill (SIGTERM). Each is turned into one call of the program's own
// way of ending, on a thread of its own, so that nothing but that runs where
// the system delivers it (no signal handler does any work).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace util {

struct CloseRequest {
  // What asked, as the log says it: "Ctrl-C", "the window was closed", ...
  std::string what;
  // The time the system gives the process before it ends it anyway (a
  // console window closed on Windows allows about 5 s); nothing when it
  // waits.
  std::optional<std::chrono::milliseconds> within;
};

// From now on, the first request to close calls `close` on a thread of its
// own; `close` ends the process. A Ctrl-C (or Ctrl-Break) once the process
// is closing calls `atOnce`, which ends it at once (status 130). A request
// whose process the system ends as soon as it has been told (a window
// closed, a log-off, a shut-down) is held until `close` has ended the
// process. Call it once, early in main, before any other thread starts.
void OnCloseRequest(std::function<void(const CloseRequest&)> close, std::function<void()> atOnce);

// The process is closing by a way of its own (the player typed quit): a
// Ctrl-C from now on is a second one.
void NoteClosing();

}  // namespace util
