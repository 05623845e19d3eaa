#include "plog/plog.h"

#include <mutex>

#include "util/console.h"
#include "util/fs.h"
#include "util/unicode.h"

namespace plog {

namespace {

std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}

// The log file and how much it holds; touched under the log's lock.
struct LogFileState {
  std::string path;
  size_t size = 0;
  bool failed = false;  // a write failed: told once on standard error
};
LogFileState& logFile() {
  static LogFileState state;
  return state;
}

void writeLogFile(LogFileState& file, const std::string& line) {
  if (file.path.empty()) return;
  if (file.size + line.size() > kMaxLogFile) {
    (void)util::RemoveFile(file.path + ".2");
    (void)util::RenameFile(file.path + ".1", file.path + ".2");
    (void)util::RenameFile(file.path, file.path + ".1");
    file.size = 0;
  }
  if (auto written = util::AppendFile(file.path, line); !written) {
    if (!file.failed) {
      util::WriteStderr(util::LocalTimestamp() + " the log file cannot be written: " + written.error().text + "\n");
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
  std::lock_guard<std::mutex> guard(logLock());
  util::WriteStderr(line);
  writeLogFile(logFile(), line);
}

void SetLogFile(std::string path) {
  std::lock_guard<std::mutex> guard(logLock());
  LogFileState& file = logFile();
  file.size = util::ReadFile(path).value_or("").size();
  file.path = std::move(path);
}

std::string LogFile() {
  std::lock_guard<std::mutex> guard(logLock());
  return logFile().path;
}

void ExitFatal() { util::ExitProcess(1); }

}  // namespace plog
