// What differs between the platforms the program is built for, below the
// product: which platform this build is, process identity, and on Windows the
// conversions between UTF-8 and the system's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace util {

enum class Platform { kWindows, kMac, kLinux, kOther };

#if defined(_WIN32)
inline constexpr Platform kBuildPlatform = Platform::kWindows;
#elif defined(__APPLE__)
inline constexpr Platform kBuildPlatform = Platform::kMac;
#elif defined(__linux__)
inline constexpr Platform kBuildPlatform = Platform::kLinux;
#else
inline constexpr Platform kBuildPlatform = Platform::kOther;
#endif

unsigned long CurrentProcessId();

// Gives the memory that the process freed back to the system where the C
// library keeps it otherwise (glibc's heaps), so that a short burst (a
// download, a TLS handshake) does not stay in the process's footprint.
void ReleaseFreedMemory();

// From now on a large block (128 KiB or more) is mapped on its own and goes
// back to the system as soon as it is freed. Called first thing in main:
// glibc otherwise raises that threshold after each large block freed, and
// keeps the next large blocks (a large message of the client's event stream,
// and the values read from it) in heaps that a trim does not shrink.
void ReturnLargeBlocksAtOnce();

#ifdef _WIN32
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's text for a Windows error code, without a final line break.
std::string SystemErrorText(unsigned long code);
#endif

}  // namespace util
