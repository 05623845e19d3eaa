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
  // Why, in the player's words, when the call that failed knows them: no
  // path, request or parser text ("no space left on device", "the client
  // answered 500 Internal Server Error"). Empty when it does not; the text
  // then goes to the log, and the player is told only what failed.
  std::string plain;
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

// Fail with `text`, and `plain` as the player's words for why (see
// Error::plain); a capital that begins `plain` is made small, and a full stop
// that ends it dropped, as it stands inside a sentence of Ravo's.
inline std::unexpected<Error> Fail(std::string text, std::string plain) {
  Error error{std::move(text)};
  if (!plain.empty() && plain.front() >= 'A' && plain.front() <= 'Z' &&
      (plain.size() < 2 || !(plain[1] >= 'A' && plain[1] <= 'Z'))) {
    plain.front() = static_cast<char>(plain.front() - 'A' + 'a');
  }
  while (!plain.empty() && (plain.back() == '.' || plain.back() == '\n' || plain.back() == '\r' || plain.back() == ' ')) {
    plain.pop_back();
  }
  error.plain = std::move(plain);
  return std::unexpected(std::move(error));
}

// Fail with `message`, the cause's text standing in for its "%s".
inline std::unexpected<Error> Wrap(std::string_view message, const Error& cause) {
  Error error = cause;
  error.text = Format(message, cause.text);
  return std::unexpected(std::move(error));
}

}  // namespace util

// Propagating errors in standard C++. RAVO_TRY(expr) evaluates a Result and
// returns its error from the calling function; RAVO_TRY_ASSIGN(lhs, expr)
// does the same and otherwise moves the value into `lhs`, a declaration
// ("RAVO_TRY_ASSIGN(std::string text, ReadFile(path));") or a variable. The
// latter is a statement of its own, not an expression: it cannot be the
// lone body of an if or a loop without braces.
#define RAVO_TRY(...) RAVO_TRY_IMPL(RAVO_TRY_NAME(__COUNTER__), __VA_ARGS__)
#define RAVO_TRY_IMPL(result, ...)                        \
  do {                                                     \
    auto result = (__VA_ARGS__);                           \
    if (!result) {                                         \
      return std::unexpected(std::move(result).error());  \
    }                                                      \
  } while (false)

// Each use gets a name of its own, so that one inside a lambda inside
// another's expression shadows nothing.
#define RAVO_TRY_CONCAT(a, b) a##b
#define RAVO_TRY_NAME(n) RAVO_TRY_CONCAT(ravo_try_result_, n)
#define RAVO_TRY_ASSIGN(lhs, ...) RAVO_TRY_ASSIGN_IMPL(RAVO_TRY_NAME(__COUNTER__), lhs, __VA_ARGS__)
#define RAVO_TRY_ASSIGN_IMPL(result, lhs, ...)             \
  auto result = (__VA_ARGS__);                             \
  if (!result) {                                           \
    return std::unexpected(std::move(result).error());     \
  }                                                        \
  lhs = *std::move(result)
