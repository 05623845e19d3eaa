/*
 * Keeps the log-in switch as one text value in the current user's registry; the value being there
 * is what "on" means. Set writes the command built from this program's own path, or deletes the
 * value. Follow compares the stored text with that command and writes only when they differ.
 * Nothing is cached, so each call sees the registry as it is then.
 */
#include "util/startup.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <vector>

#include "util/format.h"
#include "util/platform.h"

namespace util::startup {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValue[] = L"Ravo";

// The system's reason goes in twice: at the end of the full message and alone as Fail's second
// argument.
std::unexpected<Error> registryFail(std::string_view what, LONG code) {
  std::string reason = SystemErrorText(static_cast<unsigned long>(code));
  return Fail(Format("%s HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: %s", what, reason), reason);
}

// The command the value holds for this program: "C:\...\ravo.exe" --tray.
Result<std::wstring> command() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return registryFail("find this program for", static_cast<LONG>(GetLastError()));
    // A result that fills the buffer means the path was cut, so the buffer doubles (260, 520, ...)
    // until there is room to spare. The quotes keep a path with spaces in one piece.
    if (got < path.size()) return L"\"" + std::wstring(path.data(), got) + L"\" --tray";
    path.resize(path.size() * 2);
  }
}

// The value's text, nothing when there is none.
Result<std::optional<std::wstring>> value() {
  DWORD size = 0;
  // This first call only asks for the size, in bytes; the value may still vanish before the
  // second, hence the repeated check.
  LONG read = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValue, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  if (read == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (read != ERROR_SUCCESS) return registryFail("read", read);
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  read = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValue, RRF_RT_REG_SZ, nullptr, text.data(), &size);
  if (read == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (read != ERROR_SUCCESS) return registryFail("read", read);
  // The terminator must go, or Follow's comparison would never match: "Ravo" takes 10 bytes, gets
  // 6 characters of room and is cut to 4.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

Result<void> write(const std::wstring& text) {
  LONG set = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue, REG_SZ, text.c_str(),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (set != ERROR_SUCCESS) return registryFail("write", set);
  return {};
}

}  // namespace

bool Available() { return true; }

Result<bool> On() {
  auto current = value();
  if (!current) return std::unexpected(current.error());
  return current->has_value();
}

Result<void> Set(bool on) {
  if (on) {
    auto text = command();
    if (!text) return std::unexpected(text.error());
    return write(*text);
  }
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  // No key means no value, so it is already off; likewise a value that is missing below.
  if (opened == ERROR_FILE_NOT_FOUND) return {};
  if (opened != ERROR_SUCCESS) return registryFail("open", opened);
  LONG removed = RegDeleteValueW(key, kValue);
  RegCloseKey(key);
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
    return registryFail("remove the value Ravo of", removed);
  }
  return {};
}

Result<void> Follow() {
  auto current = value();
  if (!current) return std::unexpected(current.error());
  // The outer result holds a read error, the inner optional a missing value: a switch that is off
  // stays off.
  if (!*current) return {};
  auto text = command();
  if (!text) return std::unexpected(text.error());
  if (**current == *text) return {};
  return write(*text);
}

}  // namespace util::startup
