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
  Error() = default;
  explicit Error(std::string message) : text(std::move(message)) {}

  std::string text;
  // For callers that act on how a request to a peer failed, not only report
  // it: no answer came at all (refused, reset, timed out), or the answer's
  // status code and status line (code and reason phrase) when the status
  // failed it. Wrapping keeps them.
  bool noAnswer = false;
  int status = 0;
  std::string statusText;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected(Error{std::move(text)});
}

// Fail with `message`, the cause's text standing in for its "%s".
inline std::unexpected<Error> Wrap(std::string_view message, const Error& cause) {
  Error error = cause;
  error.text = Format(message, cause.text);
  return std::unexpected(std::move(error));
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
