#include "plog/plog.h"

#include <mutex>

#include "util/console.h"

namespace plog {

void Write(std::string_view message) {
  static std::mutex lock;
  std::string line = util::LocalTimestamp();
  line.push_back(' ');
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> guard(lock);
  util::WriteStderr(line);
}

void ExitFatal() { util::ExitProcess(1); }

}  // namespace plog
