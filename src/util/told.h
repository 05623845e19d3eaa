// What has been said, so that each thing is said once while it holds: a
// line about a condition (a file that cannot be read, a client that is not
// running, a log file that cannot be written) is said when the condition
// begins, and again only once it has ended and begun anew.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace util {

class Told {
 public:
  // Whether to say what `topic` is now, `value`: true when the topic has not
  // been said since it was last cleared, or was said with another value.
  // Marks it said.
  bool First(std::string_view topic, std::string_view value = {});
  // Whether the topic has been said since it was last cleared.
  bool Said(std::string_view topic) const;
  // The condition has ended: the next First for the topic is true. Whether
  // it had been said (once for each time it was: the end is said once too).
  bool Clear(std::string_view topic);

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string, std::less<>> said_;
};

}  // namespace util
