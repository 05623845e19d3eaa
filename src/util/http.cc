// What both sides of util/http.h share.
#include "util/http.h"

#include "util/format.h"

namespace util::http {

std::string TooLargeText(size_t maxBodyBytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  // A whole number of MiB is written as such and anything else in bytes: 4194304 gives "4 MiB",
  // 4194305 gives "4194305 bytes".
  std::string limit = maxBodyBytes % kMiB == 0 ? std::to_string(maxBodyBytes / kMiB) + " MiB"
                                               : std::to_string(maxBodyBytes) + " bytes";
  return Format("the answer is larger than %s, the most that is read", limit);
}

}  // namespace util::http
