#include "util/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "util/format.h"

namespace util {

namespace {

std::mutex& StdoutLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& StderrLock() {
  static std::mutex lock;
  return lock;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
#ifdef _WIN32
    int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
#else
    ssize_t n = write(fd, text.data(), text.size());
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void WriteStdout(std::string_view text) {
  std::lock_guard<std::mutex> guard(StdoutLock());
  WriteAll(1, text);
}

void PrintLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteStdout(line);
}

void WriteStderr(std::string_view text) {
  std::lock_guard<std::mutex> guard(StderrLock());
  WriteAll(2, text);
}

Result<std::optional<std::string>> ReadLine() {
  static std::string buffer;
  static bool ended = false;
  for (;;) {
    size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    if (ended) {
      if (buffer.empty()) return std::optional<std::string>();
      std::string line;
      line.swap(buffer);
      return line;
    }
    char chunk[4096];
#ifdef _WIN32
    int n = _read(0, chunk, sizeof chunk);
#else
    ssize_t n = read(0, chunk, sizeof chunk);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Format("read standard input: %s", std::strerror(errno)));
    }
    if (n == 0) {
      ended = true;
      continue;
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void ExitProcess(int status) { std::_Exit(status); }

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

}  // namespace util
