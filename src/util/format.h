// Message formatting: each "%s" of the template is replaced, in order, by the
// next argument. No other directive exists, and arguments are never scanned,
// so a "%" inside a champion name or a file name is printed as it is.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace util {

std::string FormatList(std::string_view message, std::initializer_list<std::string_view> args);

template <typename... Args>
std::string Format(std::string_view message, const Args&... args) {
  return FormatList(message, {std::string_view(args)...});
}

}  // namespace util
