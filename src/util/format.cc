/*
 * Fills a template in one pass from left to right, copying the text between marks and putting in
 * arguments without scanning them again.
 */
#include "util/format.h"

namespace util {

std::string FormatList(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(message.size() + 16);
  auto next = args.begin();
  size_t i = 0;
  while (i < message.size()) {
    size_t at = message.find("%s", i);
    // When the arguments run out first, the remaining "%s" marks are printed as they stand;
    // surplus arguments are dropped.
    if (at == std::string_view::npos || next == args.end()) {
      out.append(message.substr(i));
      break;
    }
    out.append(message.substr(i, at - i));
    out.append(*next++);
    i = at + 2;
  }
  return out;
}

}  // namespace util
