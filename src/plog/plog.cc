#include "plog/plog.h"

#include <mutex>

#include "util/console.h"
#include "util/unicode.h"

namespace plog {

void Write(std::string_view message) {
  static std::mutex lock;
  std::string line = util::LocalTimestamp();
  line.push_back(' ');
  // Text from outside in a message never forges a line or acts on the
  // terminal: its control characters are written escaped.
  if (message.ends_with('\n')) message.remove_suffix(1);
  line.append(util::unicode::EscapeControls(message));
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(lock);
  util::WriteStderr(line);
}

void ExitFatal() { util::ExitProcess(1); }

}  // namespace plog
