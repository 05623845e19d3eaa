#include "plog/plog.h"

#include <mutex>

#include "util/console.h"
#include "util/fs.h"
#include "util/unicode.h"

namespace plog {

namespace {

// Guards the log file's state and keeps its lines in order. Standard error
// has a lock of its own in util, which keeps each line there whole.
std::mutex& fileLock() {
  static std::mutex lock;
  return lock;
}

// The log file and how much it holds; touched under fileLock.
struct LogFileState {
  std::string path;
  size_t size = 0;
  bool failed = false;         // a write failed: told once on standard error
  bool rotateFailed = false;   // so did moving the full file aside
};
LogFileState& logFile() {
  static LogFileState state;
  return state;
}

// Moves the full log file to ".1" and that one to ".2", dropping the oldest.
util::Result<void> rotate(const std::string& path) {
  auto there = [](const std::string& file) {
    return util::Stat(file).value_or(util::FileKind::kFile) != util::FileKind::kMissing;
  };
  RAVO_TRY(util::RemoveFile(path + ".2"));
  if (there(path + ".1")) RAVO_TRY(util::RenameFile(path + ".1", path + ".2"));
  if (there(path)) RAVO_TRY(util::RenameFile(path, path + ".1"));
  return {};
}

void writeLogFile(LogFileState& file, const std::string& line) {
  if (file.path.empty()) return;
  if (file.size + line.size() > kMaxLogFile) {
    // A log that cannot be moved aside is still written to: lines beat bounds.
    if (auto rotated = rotate(file.path); !rotated && !file.rotateFailed) {
      util::WriteStderr(util::LocalTimestamp() + " unable to rotate the log file: " + rotated.error().text + "\n");
      file.rotateFailed = true;
    } else if (rotated) {
      file.rotateFailed = false;
    }
    file.size = 0;
  }
  if (auto written = util::AppendFile(file.path, line); !written) {
    if (!file.failed) {
      util::WriteStderr(util::LocalTimestamp() + " unable to write the log file: " + written.error().text + "\n");
    }
    file.failed = true;
    return;
  }
  file.failed = false;
  file.size += line.size();
}

}  // namespace

void Write(std::string_view message) {
  std::string line = util::LocalTimestamp();
  line.push_back(' ');
  // Text from outside in a message never forges a line or acts on the
  // terminal: its control characters are written escaped.
  if (message.ends_with('\n')) message.remove_suffix(1);
  line.append(util::unicode::EscapeControls(message));
  line.push_back('\n');
  util::WriteStderr(line);
  std::lock_guard<std::mutex> guard(fileLock());
  writeLogFile(logFile(), line);
}

void SetLogFile(std::string path) {
  std::lock_guard<std::mutex> guard(fileLock());
  LogFileState& file = logFile();
  file.size = util::ReadFile(path).value_or("").size();
  file.path = std::move(path);
}

std::string LogFile() {
  std::lock_guard<std::mutex> guard(fileLock());
  return logFile().path;
}

void ExitFatal() { util::ExitProcess(1); }

}  // namespace plog
