/*
 * Turns the raw bytes of standard input into whole lines, reports of lines that were too long, and
 * an end that lasts. ReadLine() first hands out what the splitter has ready and reads only when
 * there is nothing. What it reads goes to Feed(), an end of input to End(), and the loop asks the
 * splitter again. One read can thus yield several lines, while an unfinished line waits in the
 * splitter for the next.
 */
#include "util/input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "util/format.h"
#include "util/platform.h"
#include "util/terminal.h"

namespace util {

void LineSplitter::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    std::string_view part = bytes.substr(0, newline);
    if (!dropping_) {
      // The line feed does not count. With a bound of 4, "abcd" is kept, while "abcde" is reported
      // at once, before its line feed has come.
      if (current_.size() + part.size() > maxLine_) {
        dropping_ = true;
        // Swapping gives the memory back, which clear() need not do.
        std::string().swap(current_);
        ready_.push_back({InputLine::Kind::kTooLong, {}});
      } else {
        current_.append(part);
      }
    }
    if (newline == std::string_view::npos) return;
    if (!dropping_) ready_.push_back({InputLine::Kind::kLine, std::move(current_)});
    current_.clear();
    dropping_ = false;
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::End() {
  if (ended_) return;
  ended_ = true;
  // After "ab\ncd" this yields "cd"; after "ab\n" nothing is left to add. A dropped line was
  // reported when it grew too long.
  if (!dropping_ && !current_.empty()) ready_.push_back({InputLine::Kind::kLine, std::move(current_)});
  current_.clear();
  dropping_ = false;
}

std::optional<InputLine> LineSplitter::Next() {
  if (nextReady_ < ready_.size()) {
    InputLine line = std::move(ready_[nextReady_++]);
    // Results are handed out by moving an index, and the storage is emptied once all are taken.
    if (nextReady_ == ready_.size()) {
      ready_.clear();
      nextReady_ = 0;
    }
    return line;
  }
  if (ended_) return InputLine{InputLine::Kind::kEnded, {}};
  return std::nullopt;
}

Result<InputLine> StandardInput::ReadLine() {
  for (;;) {
    if (std::optional<InputLine> line = splitter_.Next()) return *line;
    char chunk[4096];
#ifdef _WIN32
    if (HANDLE console = console::ConsoleOf(STD_INPUT_HANDLE)) {
      // The console gives UTF-16, whatever its code page: a name with accents works.
      wchar_t wide[1024];
      DWORD got = 0;
      if (!ReadConsoleW(console, wide, 1024, &got, nullptr)) {
        return Fail(Format("read standard input: %s", SystemErrorText(GetLastError())));
      }
      // A status of 0 or more ends the process as soon as a console read returns, without running
      // destructors; a negative one lets reading go on.
      if (int status = console::exitOnEnter.load(); status >= 0) std::_Exit(status);
      if (got == 0) {
        splitter_.End();
        continue;
      }
      std::string text = Narrow(std::wstring_view(wide, got));
      // Ctrl+Z at the start of a line ends console input.
      if (splitter_.AtLineStart() && text.starts_with("\x1a")) {
        splitter_.End();
        continue;
      }
      std::erase(text, '\r');
      splitter_.Feed(text);
      continue;
    }
    int n = _read(0, chunk, sizeof chunk);
#else
    ssize_t n = read(0, chunk, sizeof chunk);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
#ifndef _WIN32
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A stream opened for non-blocking reads: wait until it has something.
        pollfd waiting{0, POLLIN, 0};
        // Sleeps without a time limit instead of spinning. Its result is not needed, as the next
        // read() reports any error.
        poll(&waiting, 1, -1);
        continue;
      }
#endif
      return Fail(Format("read standard input: %s", std::strerror(errno)));
    }
    if (n == 0) {
      splitter_.End();
      continue;
    }
    splitter_.Feed(std::string_view(chunk, static_cast<size_t>(n)));
  }
}

bool StandardInputIsTerminal() { return IsTerminal(0); }

}  // namespace util
