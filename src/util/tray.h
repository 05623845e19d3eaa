// Ravo in the notification area (Windows): an icon with a tooltip and a menu,
// a window of Ravo's own that shows its lines and takes typed ones, and
// notifications from the icon. Elsewhere there is none: Available() is false
// and nothing else is called.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace util::tray {

// The window class of Ravo's window, by which a second Ravo finds the first.
inline constexpr std::string_view kWindowClass = "RavoWindow";

// The message the icon sends its window (WM_APP + 1), the event (a click,
// the menu's key) in the low word of its LPARAM.
inline constexpr unsigned kIconMessage = 0x8000 + 1;

// The commands of the icon's menu, as its items send them (WM_COMMAND).
enum Command : unsigned {
  kOpen = 1,
  kOpenFolder = 2,
  kStartWithWindows = 3,
  kQuit = 4,
};

struct Handlers {
  // A line the player typed in the window's input line.
  std::function<void(std::string line)> typed;
  // "Quit" chosen in the menu.
  std::function<void()> quit;
  // Windows ends the session (a log-off, a shut-down, a restart): the
  // process is ended when this returns, `within` at the latest.
  std::function<void(std::chrono::milliseconds within)> sessionEnds;
  // "Start with Windows": whether it is on (the menu's check mark), and
  // turning it on or off.
  std::function<bool()> startsWithWindows;
  std::function<void(bool on)> setStartWithWindows;
  // The folder "Open the sets folder" opens.
  std::string setsFolder;
};

// Whether this system has a notification area for Ravo.
bool Available();

// Runs the icon and the window on the calling thread, for the life of the
// process. Fails only when the window cannot be made at all; an icon the
// notification area does not take yet (at log-in) is added again until it
// is, and again whenever Explorer starts anew.
util::Result<void> Run(Handlers handlers);

// From any thread, before or after Run began: the icon's tooltip (and the
// window's title); a line at
// the end of the window; a notification from the icon; the window opened.
void SetTooltip(std::string_view text);
void AddLine(std::string_view line);
void Notify(std::string_view text);
void OpenWindow();

// Closes the console window the process was started with, when it has one
// of its own (a shortcut, the Run value); one it shares (a command prompt)
// is only let go.
void LeaveConsole();

// Brings up the window of a Ravo already running in the notification area;
// false when none runs.
bool BringUpRunning();

}  // namespace util::tray
