/*
 * Wraps the system calls that differ by platform: process identity, text conversion and error
 * texts on Windows, and control of the heap under glibc. SystemErrorText relies on Narrow to give
 * its result as UTF-8. Without glibc the two memory functions do nothing, so callers need no
 * condition of their own.
 */
#include "util/platform.h"

#include "util/handle.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace util {

#ifdef _WIN32

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

std::wstring Widen(std::string_view utf8) {
  // The system call treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. As the length is passed explicitly, no
  // terminating null is counted or written.
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which is why the address of the pointer is passed. Inserts
  // are ignored because no arguments are supplied for placeholders in the message.
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  LocalMemory<wchar_t> owned(buffer);
  if (size != 0 && buffer != nullptr) {
    text = Narrow(std::wstring_view(buffer, size));
    // System messages usually end in a full stop and a line break; without them the text fits
    // inside a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
      text.pop_back();
    }
  }
  // A code without a system message still gives something to show, such as "error 12345".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

#else

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

#endif

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void ReturnLargeBlocksAtOnce() {
#if defined(__GLIBC__)
  // A threshold set by the program is fixed: glibc no longer moves it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace util
