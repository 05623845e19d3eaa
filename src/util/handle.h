// Owning an operating-system handle: UniqueHandle closes the handle it holds
// when it goes, whatever way the function that opened it returns. One
// template for every kind of handle; a kind is a small traits struct that
// names the handle's type, its "no handle" value and how it is closed.
#pragma once

#include <utility>

#ifdef _WIN32
#include <windows.h>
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

 private:
  Value value_ = Traits::Invalid();
};

// A handle that is a pointer, null when there is none, closed by `close`
// (a function or a captureless lambda).
template <typename T, auto close>
struct PointerTraits {
  using Value = T;
  static T Invalid() { return nullptr; }
  static bool Valid(T handle) { return handle != nullptr; }
  static void Close(T handle) { close(handle); }
};

#ifdef _WIN32

struct WinHandleTraits {
  using Value = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
// A kernel object: a file, a process, a snapshot.
using WinHandle = UniqueHandle<WinHandleTraits>;

struct FindHandleTraits {
  using Value = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};
// A folder listing of FindFirstFileW.
using FindHandle = UniqueHandle<FindHandleTraits>;

#else

struct FdTraits {
  using Value = int;
  static int Invalid() { return -1; }
  static bool Valid(int fd) { return fd >= 0; }
  static void Close(int fd) { ::close(fd); }
};
// A file descriptor.
using Fd = UniqueHandle<FdTraits>;

// A folder listing of opendir.
using Dir = UniqueHandle<PointerTraits<DIR*, [](DIR* dir) { closedir(dir); }>>;

#endif

}  // namespace util
