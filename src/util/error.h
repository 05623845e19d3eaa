// Errors as values: an operation that can fail returns util::Result<T>, which
// holds either its value or an Error carrying one text. Callers either wrap the
// text into a message of their own (util::Wrap), log it, or end the process.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "util/format.h"

namespace util {

struct Error {
  std::string text;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected(Error{std::move(text)});
}

// Fail with `message`, the cause's text standing in for its "%s".
inline std::unexpected<Error> Wrap(std::string_view message, const Error& cause) {
  return Fail(Format(message, cause.text));
}

}  // namespace util

// Evaluates a Result expression; on error returns the error from the calling
// function, otherwise yields the value (nothing for Result<void>).
#define RAVO_TRY(...)                                          \
  ({                                                           \
    auto ravo_try_result_ = (__VA_ARGS__);                     \
    if (!ravo_try_result_) {                                   \
      return std::unexpected(std::move(ravo_try_result_).error()); \
    }                                                          \
    *std::move(ravo_try_result_);                              \
  })
