#include "util/tray.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/platform.h"

namespace util::tray {

namespace {

// Messages to the window: the icon's events, and what other threads ask.
constexpr UINT kIconEvent = kIconMessage;
static_assert(kIconMessage == WM_APP + 1);
constexpr UINT kPending = WM_APP + 2;
constexpr UINT kBringUp = WM_APP + 3;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kAddIconTimer = 1;
// The window keeps this many characters of lines; the oldest lines go.
constexpr size_t kMaxText = 60000;
constexpr int kInputHeight = 24;
// The system's application icon and arrow cursor (IDI_APPLICATION and
// IDC_ARROW, which name them in the ANSI form only).
const LPCWSTR kApplicationIcon = MAKEINTRESOURCEW(32512);
const LPCWSTR kArrow = MAKEINTRESOURCEW(32512);

// What other threads asked of the window, taken on its thread.
struct Pending {
  std::vector<std::wstring> lines;
  std::wstring tooltip;
  bool tooltipChanged = false;
  std::vector<std::wstring> notifications;
  bool open = false;
};

struct State {
  std::mutex lock;
  HWND window = nullptr;  // set once the window is made
  Pending pending;
};
State& state() {
  static State instance;
  return instance;
}

// The window thread's own.
struct Window {
  Handlers handlers;
  HWND window = nullptr;
  HWND output = nullptr;
  HWND input = nullptr;
  WNDPROC inputProc = nullptr;
  UINT taskbarCreated = 0;
  bool iconAdded = false;
  std::wstring tooltip = L"Ravo";
  HFONT font = nullptr;
};
Window& self() {
  static Window instance;
  return instance;
}

std::wstring className() { return Widen(kWindowClass); }

NOTIFYICONDATAW iconData() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = self().window;
  data.uID = kIconId;
  return data;
}

void copyInto(wchar_t* into, size_t size, const std::wstring& text) {
  size_t n = std::min(text.size(), size - 1);
  text.copy(into, n);
  into[n] = L'\0';
}

// Adds the icon; false while the notification area does not take it (at
// log-in, before Explorer is up).
bool addIcon() {
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconEvent;
  data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (data.hIcon == nullptr) data.hIcon = LoadIconW(nullptr, kApplicationIcon);
  copyInto(data.szTip, std::size(data.szTip), self().tooltip);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // Already there (Explorer kept it): modified instead.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  self().iconAdded = true;
  return true;
}

void tryAddIcon() {
  if (addIcon()) {
    KillTimer(self().window, kAddIconTimer);
  } else {
    self().iconAdded = false;
    SetTimer(self().window, kAddIconTimer, 2000, nullptr);
  }
}

void setTooltip(const std::wstring& text) {
  self().tooltip = text;
  // The window's title says the same, in the taskbar while it is open.
  SetWindowTextW(self().window, text.c_str());
  if (!self().iconAdded) return;
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_TIP;
  copyInto(data.szTip, std::size(data.szTip), text);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void notify(const std::wstring& text) {
  // The player reading the window needs no notification.
  if (!self().iconAdded || (IsWindowVisible(self().window) && GetForegroundWindow() == self().window)) return;
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copyInto(data.szInfoTitle, std::size(data.szInfoTitle), L"Ravo");
  copyInto(data.szInfo, std::size(data.szInfo), text);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void addLine(const std::wstring& line) {
  HWND output = self().output;
  int length = GetWindowTextLengthW(output);
  if (static_cast<size_t>(length) + line.size() > kMaxText) {
    // The oldest lines go, whole.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(output, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    size_t cut = text.size() + line.size() - kMaxText / 2;
    size_t end = text.find(L"\r\n", std::min(cut, text.size()));
    text.erase(0, end == std::wstring::npos ? text.size() : end + 2);
    SetWindowTextW(output, text.c_str());
    length = GetWindowTextLengthW(output);
  }
  std::wstring added = (length > 0 ? L"\r\n" : L"") + line;
  SendMessageW(output, EM_SETSEL, length, length);
  SendMessageW(output, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
  SendMessageW(output, EM_SCROLLCARET, 0, 0);
}

void openWindow() {
  HWND window = self().window;
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  // The input line has the keyboard focus whenever the window opens.
  SetFocus(self().input);
}

void takePending() {
  Pending pending;
  {
    std::lock_guard<std::mutex> guard(state().lock);
    std::swap(pending, state().pending);
  }
  for (const std::wstring& line : pending.lines) addLine(line);
  if (pending.tooltipChanged) setTooltip(pending.tooltip);
  for (const std::wstring& text : pending.notifications) notify(text);
  if (pending.open) openWindow();
}

// Asks the window's thread to take what waits; before the window is made,
// it is taken once it is.
void wake() {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(state().lock);
    window = state().window;
  }
  if (window != nullptr) PostMessageW(window, kPending, 0, 0);
}

void showMenu() {
  HMENU menu = CreatePopupMenu();
  bool startsWithWindows = self().handlers.startsWithWindows && self().handlers.startsWithWindows();
  AppendMenuW(menu, MF_STRING, kOpen, L"Open Ravo");
  AppendMenuW(menu, MF_STRING, kOpenFolder, L"Open the sets folder");
  AppendMenuW(menu, MF_STRING | (startsWithWindows ? MF_CHECKED : MF_UNCHECKED), kStartWithWindows,
              L"Start with Windows");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kQuit, L"Quit");
  SetMenuDefaultItem(menu, kOpen, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the player clicks elsewhere only if the window is
  // in the foreground.
  SetForegroundWindow(self().window);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, self().window, nullptr);
  PostMessageW(self().window, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void command(UINT id) {
  Handlers& handlers = self().handlers;
  switch (id) {
    case kOpen:
      openWindow();
      break;
    case kOpenFolder:
      ShellExecuteW(self().window, L"open", Widen(handlers.setsFolder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      break;
    case kStartWithWindows:
      if (handlers.setStartWithWindows && handlers.startsWithWindows) {
        handlers.setStartWithWindows(!handlers.startsWithWindows());
      }
      break;
    case kQuit:
      if (handlers.quit) handlers.quit();
      break;
    default:
      break;
  }
}

void layout() {
  RECT area{};
  GetClientRect(self().window, &area);
  int width = area.right - area.left;
  int height = area.bottom - area.top;
  MoveWindow(self().output, 0, 0, width, std::max(0, height - kInputHeight), TRUE);
  MoveWindow(self().input, 0, std::max(0, height - kInputHeight), width, kInputHeight, TRUE);
}

LRESULT CALLBACK inputProc(HWND input, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    int length = GetWindowTextLengthW(input);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(input, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    SetWindowTextW(input, L"");
    if (self().handlers.typed) self().handlers.typed(Narrow(text));
    return 0;
  }
  // No beep for the Enter that a single-line box does not take.
  if (message == WM_CHAR && (wParam == L'\r' || wParam == L'\n')) return 0;
  return CallWindowProcW(self().inputProc, input, message, wParam, lParam);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window& w = self();
  if (w.taskbarCreated != 0 && message == w.taskbarCreated) {
    // Explorer started anew: its notification area knows no icon.
    w.iconAdded = false;
    tryAddIcon();
    return 0;
  }
  switch (message) {
    case kIconEvent:
      switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case NIN_SELECT:
        case NIN_KEYSELECT:
          openWindow();
          return 0;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          showMenu();
          return 0;
        default:
          return 0;
      }
    case kPending:
      takePending();
      return 0;
    case kBringUp:
      openWindow();
      return 0;
    case WM_COMMAND:
      if (lParam == 0) command(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kAddIconTimer) tryAddIcon();
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_SETFOCUS:
      SetFocus(w.input);
      return 0;
    case WM_CLOSE:
      // Closing the window hides it: Ravo goes on in the notification area.
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != 0 && w.handlers.sessionEnds) {
        // Windows ends the process once this returns: what is under way is
        // finished first, within the few seconds it allows.
        w.handlers.sessionEnds(std::chrono::milliseconds(4000));
      }
      return 0;
    case WM_DESTROY:
      if (w.iconAdded) {
        NOTIFYICONDATAW data = iconData();
        Shell_NotifyIconW(NIM_DELETE, &data);
      }
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

bool Available() { return true; }

util::Result<void> Run(Handlers handlers) {
  Window& w = self();
  w.handlers = std::move(handlers);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::wstring name = className();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconW(nullptr, kApplicationIcon);
  windowClass.hCursor = LoadCursorW(nullptr, kArrow);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = name.c_str();
  if (RegisterClassExW(&windowClass) == 0) {
    return util::Fail("unable to register Ravo's window: " + SystemErrorText(GetLastError()));
  }
  w.window = CreateWindowExW(0, name.c_str(), L"Ravo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 720, 420,
                             nullptr, nullptr, instance, nullptr);
  if (w.window == nullptr) return util::Fail("unable to make Ravo's window: " + SystemErrorText(GetLastError()));
  w.output = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0,
                             0, 0, w.window, nullptr, instance, nullptr);
  w.input = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0,
                            w.window, nullptr, instance, nullptr);
  if (w.output == nullptr || w.input == nullptr) {
    return util::Fail("unable to make Ravo's window: " + SystemErrorText(GetLastError()));
  }
  SendMessageW(w.output, EM_SETLIMITTEXT, 0, 0);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    w.font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  HFONT font = w.font != nullptr ? w.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageW(w.output, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageW(w.input, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  w.inputProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(w.input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(inputProc)));
  layout();
  w.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  tryAddIcon();
  {
    std::lock_guard<std::mutex> guard(state().lock);
    state().window = w.window;
  }
  takePending();
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

void SetTooltip(std::string_view text) {
  {
    std::lock_guard<std::mutex> guard(state().lock);
    state().pending.tooltip = Widen(text);
    state().pending.tooltipChanged = true;
  }
  wake();
}

void AddLine(std::string_view line) {
  {
    std::lock_guard<std::mutex> guard(state().lock);
    state().pending.lines.push_back(Widen(line));
  }
  wake();
}

void Notify(std::string_view text) {
  {
    std::lock_guard<std::mutex> guard(state().lock);
    state().pending.notifications.push_back(Widen(text));
  }
  wake();
}

void OpenWindow() {
  {
    std::lock_guard<std::mutex> guard(state().lock);
    state().pending.open = true;
  }
  wake();
}

void LeaveConsole() {
  HWND console = GetConsoleWindow();
  DWORD processes[2] = {};
  // Alone on its console: the window is this process's, and hidden first so
  // that it does not stay on the screen while it closes.
  if (console != nullptr && GetConsoleProcessList(processes, 2) == 1) ShowWindow(console, SW_HIDE);
  FreeConsole();
}

bool BringUpRunning() {
  HWND running = FindWindowW(className().c_str(), nullptr);
  if (running == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(running, &process);
  // The running one may bring its window to the foreground.
  AllowSetForegroundWindow(process);
  PostMessageW(running, kBringUp, 0, 0);
  return true;
}

}  // namespace util::tray
