// Drives Ravo's window in the notification area as a player would, for the
// tests under Wine: the icon's clicks, the menu's commands, keys typed in the
// input line, the window's close box and the messages of a log-off.
//
// Usage: tray_driver.exe wait | click | visible | lines | title | close | endsession
//        tray_driver.exe menu N | type TEXT
// Prints what it read (lines: the window's text, UTF-8; visible: 1 or 0) and
// exits 1 when there is no Ravo window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "util/tray.h"

namespace {

HWND ravo() {
  std::wstring name(util::tray::kWindowClass.begin(), util::tray::kWindowClass.end());
  return FindWindowW(name.c_str(), nullptr);
}

// The window's two boxes: its lines, then its input line.
HWND box(HWND window, int which) {
  HWND found = FindWindowExW(window, nullptr, L"EDIT", nullptr);
  return which == 0 || found == nullptr ? found : FindWindowExW(window, found, L"EDIT", nullptr);
}

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring text(HWND of) {
  auto length = SendMessageW(of, WM_GETTEXTLENGTH, 0, 0);
  std::wstring read(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(of, WM_GETTEXT, static_cast<WPARAM>(read.size()), reinterpret_cast<LPARAM>(read.data()));
  read.resize(static_cast<size_t>(length));
  return read;
}

}  // namespace

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tray_driver wait|click|visible|lines|title|close|endsession|menu N|type TEXT\n");
    return 2;
  }
  std::wstring what = argv[1];
  HWND window = ravo();
  if (what == L"wait") {
    for (int tries = 0; window == nullptr && tries < 600; ++tries) {
      Sleep(100);
      window = ravo();
    }
  }
  if (window == nullptr) {
    std::fprintf(stderr, "no Ravo window\n");
    return 1;
  }
  if (what == L"click") {
    PostMessageW(window, util::tray::kIconMessage, 1, MAKELPARAM(WM_LBUTTONUP, 1));
  } else if (what == L"visible") {
    std::printf("%d\n", IsWindowVisible(window) ? 1 : 0);
  } else if (what == L"lines") {
    std::string lines = utf8(text(box(window, 0)));
    std::fwrite(lines.data(), 1, lines.size(), stdout);
  } else if (what == L"title") {
    std::string title = utf8(text(window));
    std::fwrite(title.data(), 1, title.size(), stdout);
  } else if (what == L"close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (what == L"endsession") {
    if (SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != 0) {
      SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    }
  } else if (what == L"menu" && argc == 3) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(_wtoi(argv[2])), 0), 0);
  } else if (what == L"type" && argc == 3) {
    // Each character as the keyboard gives it, then Enter.
    HWND input = box(window, 1);
    for (const wchar_t* c = argv[2]; *c != L'\0'; ++c) SendMessageW(input, WM_CHAR, *c, 1);
    SendMessageW(input, WM_KEYDOWN, VK_RETURN, 1);
  } else if (what != L"wait") {
    std::fprintf(stderr, "unknown command\n");
    return 2;
  }
  return 0;
}
