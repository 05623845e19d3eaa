// Owning an operating-system handle or a C library's resource: UniqueHandle
// closes what it holds when it goes, whatever way the function that opened it
// returns. One template for every kind; a kind is a small traits struct that
// names the handle's type, its "no handle" value and how it is closed (true
// when the close succeeded). Where a failed close loses data (a file written
// to), call close() and act on its answer; the destructor cannot report.
#pragma once

#include <type_traits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace util {

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() = default;
  explicit UniqueHandle(Value value) : value_(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Value get() const { return value_; }
  bool valid() const { return Traits::Valid(value_); }
  explicit operator bool() const { return valid(); }

  // Gives the handle up without closing it.
  Value release() { return std::exchange(value_, Traits::Invalid()); }
  // Closes the handle held, if any, and holds `value` instead.
  void reset(Value value = Traits::Invalid()) {
    if (Traits::Valid(value_)) Traits::Close(value_);
    value_ = value;
  }
  // Closes the handle held and says whether the system took the close
  // without an error (errno or GetLastError() then tell why). Holds nothing
  // afterwards either way; closing nothing succeeds.
  [[nodiscard]] bool close() {
    if (!Traits::Valid(value_)) return true;
    return Traits::Close(std::exchange(value_, Traits::Invalid()));
  }

 private:
  Value value_ = Traits::Invalid();
};

// A handle that is a pointer, null when there is none, released by `free`
// (a function or a captureless lambda). A `free` that returns nothing
// cannot fail.
template <typename T, auto free>
struct PointerTraits {
  using Value = T;
  static T Invalid() { return nullptr; }
  static bool Valid(T handle) { return handle != nullptr; }
  static bool Close(T handle) {
    if constexpr (std::is_void_v<decltype(free(handle))>) {
      free(handle);
      return true;
    } else {
      return static_cast<bool>(free(handle));
    }
  }
};

#ifdef _WIN32

struct WinHandleTraits {
  using Value = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE h) { return CloseHandle(h) != 0; }
};
// A kernel object: a file, a process, a snapshot.
using WinHandle = UniqueHandle<WinHandleTraits>;

struct FindHandleTraits {
  using Value = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE h) { return FindClose(h) != 0; }
};
// A folder listing of FindFirstFileW.
using FindHandle = UniqueHandle<FindHandleTraits>;

// Memory the system allocated for the caller: LocalAlloc'd (FormatMessageW's
// buffer) and CoTaskMemAlloc'd (SHGetKnownFolderPath's path).
template <typename T>
using LocalMemory = UniqueHandle<PointerTraits<T*, [](T* memory) { LocalFree(memory); }>>;
template <typename T>
using CoTaskMemory = UniqueHandle<PointerTraits<T*, [](T* memory) { CoTaskMemFree(memory); }>>;

#else

struct FdTraits {
  using Value = int;
  static int Invalid() { return -1; }
  static bool Valid(int fd) { return fd >= 0; }
  static bool Close(int fd) { return ::close(fd) == 0; }
};
// A file descriptor.
using Fd = UniqueHandle<FdTraits>;

// A folder listing of opendir.
using Dir = UniqueHandle<PointerTraits<DIR*, [](DIR* dir) { return closedir(dir) == 0; }>>;

#endif

}  // namespace util
