#include "plog/plog.h"

#include <mutex>

#include "util/exit.h"
#include "util/output.h"
#include "util/clock.h"
#include "util/told.h"
#include "util/unicode.h"

namespace plog {

namespace {

// Guards the log file's state and keeps its lines in order. Standard error
// has a lock of its own in util, which keeps each line there whole.
std::mutex& fileLock() {
  static std::mutex lock;
  return lock;
}

// The face that shows the player's messages; none for the console's.
std::mutex& faceLock() {
  static std::mutex lock;
  return lock;
}
Face& shownBy() {
  static Face face;
  return face;
}

// The log file and how much it holds; touched under fileLock.
struct LogFileState {
  std::string path;
  util::FileSystem* files = nullptr;
  uint64_t size = 0;
  util::Told told;  // what was said about the file
  bool show = true;  // log lines on standard error too
};
LogFileState& logFile() {
  static LogFileState state;
  return state;
}

// Whether a log line goes to standard error: when shown, or when no file
// keeps it.
bool toStderr(const LogFileState& file) { return file.show || file.path.empty(); }

void sayOnce(LogFileState& file, std::string_view topic, const std::string& line) {
  if (!file.told.First(topic)) return;
  // A problem with the log file is the player's to know.
  if (file.show) {
    util::WriteStderr(util::LocalTimestamp() + " " + line + "\n");
  } else {
    util::PrintLine(line);
  }
}

// Moves the full log file to ".1" and that one to ".2", dropping the oldest.
util::Result<void> rotate(util::FileSystem& files, const std::string& path) {
  auto there = [&](const std::string& file) -> util::Result<bool> {
    RAVO_TRY_ASSIGN(util::FileInfo info, files.Stat(file, util::Links::kRefuse));
    return info.kind != util::FileKind::kMissing;
  };
  RAVO_TRY(files.RemoveFile(path + ".2"));
  RAVO_TRY_ASSIGN(bool first, there(path + ".1"));
  if (first) RAVO_TRY(files.Rename(path + ".1", path + ".2"));
  RAVO_TRY_ASSIGN(bool current, there(path));
  if (current) RAVO_TRY(files.Rename(path, path + ".1"));
  return {};
}

void writeLogFile(LogFileState& file, const std::string& line) {
  if (file.path.empty()) return;
  if (file.size + line.size() > kMaxLogFile) {
    // A log that cannot be moved aside stops, rather than grow past its bound.
    if (auto rotated = rotate(*file.files, file.path); !rotated) {
      sayOnce(file, "rotate",
              "unable to rotate the log file: " + rotated.error().text + "; the log goes to this window only");
      file.path.clear();
      return;
    }
    file.size = 0;
  }
  if (auto written = file.files->AppendFile(file.path, line, util::Links::kRefuse); !written) {
    sayOnce(file, "write", "unable to write the log file: " + written.error().text);
    return;
  }
  file.told.Clear("write");
  file.size += line.size();
}

// A line as the log holds it: text from outside never forges a line or acts
// on the terminal: its control characters are written escaped.
std::string logLine(std::string_view message) {
  std::string line = util::LocalTimestamp();
  line.push_back(' ');
  if (message.ends_with('\n')) message.remove_suffix(1);
  line.append(util::unicode::EscapeControls(message));
  line.push_back('\n');
  return line;
}

}  // namespace

void Write(std::string_view message) {
  std::string line = logLine(message);
  std::lock_guard<std::mutex> guard(fileLock());
  writeLogFile(logFile(), line);
  if (toStderr(logFile())) util::WriteStderr(line);
}

void WriteFatal(std::string_view message) {
  {
    std::lock_guard<std::mutex> guard(fileLock());
    LogFileState& file = logFile();
    if (file.show) {
      // Standard error is a file or a pipe: the log line, as any other.
      std::string line = logLine(message);
      writeLogFile(file, line);
      util::WriteStderr(line);
      return;
    }
    // The player's window: the log file keeps the line, the window gets the
    // sentence (wrapped, without the time).
    writeLogFile(file, logLine(message));
  }
  if (message.ends_with('\n')) message.remove_suffix(1);
  util::PrintLine(message);
}

void ShowLogLines(bool show) {
  std::lock_guard<std::mutex> guard(fileLock());
  logFile().show = show;
}

void SetFace(Face face) {
  std::lock_guard<std::mutex> guard(faceLock());
  shownBy() = std::move(face);
}

void Show(std::string_view line) { Tell(Message{Kind::kAnswer, std::string(line), {}}); }

void Tell(const Message& message) {
  std::string_view words = message.words;
  if (words.ends_with('\n')) words.remove_suffix(1);
  // Kept first, shown second: whatever the player has read is in the log.
  if (message.kind != Kind::kAnswer) {
    std::lock_guard<std::mutex> guard(fileLock());
    writeLogFile(logFile(), logLine(words));
  }
  if (!message.detail.empty()) Write(message.detail);
  Face face;
  {
    std::lock_guard<std::mutex> guard(faceLock());
    face = shownBy();
  }
  if (!face) {
    util::PrintLine(words);
    return;
  }
  Message shown = message;
  shown.words = std::string(words);
  face(shown);
}

void SetLogFile(std::string path, util::FileSystem& files) {
  std::lock_guard<std::mutex> guard(fileLock());
  LogFileState& file = logFile();
  file.path.clear();
  file.files = &files;
  if (path.empty()) return;
  auto info = files.Stat(path, util::Links::kRefuse);
  if (info && info->kind == util::FileKind::kLink) {
    // Never written through: a link there would send the log elsewhere.
    sayOnce(file, "link", "the log file " + path + " was a link, so it was made anew as a file");
    if (auto removed = files.RemoveFile(path); !removed) {
      sayOnce(file, "unusable", "unable to use the log file: " + removed.error().text);
      return;
    }
    info = files.Stat(path, util::Links::kRefuse);
  }
  if (!info) {
    sayOnce(file, "unusable", "unable to use the log file: " + info.error().text);
    return;
  }
  if (info->kind != util::FileKind::kMissing && info->kind != util::FileKind::kFile) {
    sayOnce(file, "unusable", "unable to use the log file " + path + ": it is not a regular file; the log goes to "
                              "this window only");
    return;
  }
  file.size = info->size;
  file.path = std::move(path);
}

std::string LogFile() {
  std::lock_guard<std::mutex> guard(fileLock());
  return logFile().path;
}

void ExitFatal() { util::ExitProcess(1); }

}  // namespace plog
