// The JSON tokeniser under the reader: checks the syntax of a value, skips it,
// or takes its tokens one by one. Syntax errors fail at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "util/error.h"

namespace json {

// How deeply arrays and objects may nest before the input is refused.
inline constexpr int kMaxDepth = 1000;

// How much memory the values read from one text may take: a small answer
// such as [{},{},...] may otherwise unfold into hundreds of times its size.
inline constexpr size_t kMaxValueBytes = size_t{32} << 20;
inline constexpr const char* kTooLarge = "the value needs more than 32 MiB of memory";

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  size_t pos() const { return pos_; }

  // Moves past JSON white space (space, tab, line feed, carriage return).
  void SkipSpace();
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The next byte, or '\0' at the end.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  // Checks one whole value at the current position and moves past it.
  util::Result<void> Skip(int depth = 0);
  // Reads one whole value at the current position into the generic form. A
  // number past the range of a 64-bit float fails the read; given
  // `mismatch`, it is instead noted there (the first one only) and read as
  // null, and reading goes on.
  util::Result<Value> Parse(std::optional<util::Error>* mismatch = nullptr, int depth = 0);

  // The current byte must start a string; returns its text with escapes
  // resolved and each byte that is not valid UTF-8 (and each lone surrogate
  // escape) replaced by U+FFFD.
  util::Result<std::string> ReadString();
  // The current byte must start a number; returns its text as written.
  util::Result<std::string_view> ReadNumber();
  // Checks and takes one of true, false, null.
  util::Result<void> ReadLiteral();

  // Object and array punctuation. Each skips white space before it.
  util::Result<void> Expect(char c, const char* context);
  // After a member or element: true when another follows (a comma was taken),
  // false when `close` was taken.
  util::Result<bool> NextOrClose(char close, const char* context);

  // Reads the array or object that opens at the current position: calls
  // `item(key)` for each of its items, with the member's name for an object
  // (after its colon has been taken) and nothing for an array; `item` must
  // read the item's value.
  template <typename Item>
  util::Result<void> Items(Item&& item);

  // A syntax error at the current position.
  util::Error ErrorHere(const char* context) const;

  // Counts `bytes` of memory against kMaxValueBytes for each element that a
  // read builds; fails with kTooLarge once they are spent.
  util::Result<void> Charge(size_t bytes) {
    if (bytes > budget_) return util::Fail(kTooLarge);
    budget_ -= bytes;
    return {};
  }

 private:
  util::Result<void> skipString();

  std::string_view text_;
  size_t pos_ = 0;
  size_t budget_ = kMaxValueBytes;
};

template <typename Item>
util::Result<void> Lexer::Items(Item&& item) {
  const char open = Peek();
  const char close = open == '{' ? '}' : ']';
  RAVO_TRY(Expect(open, "looking for beginning of value"));
  SkipSpace();
  if (Peek() == close) return Expect(close, "");
  for (;;) {
    if (open == '{') {
      SkipSpace();
      if (Peek() != '"' || AtEnd()) return std::unexpected(ErrorHere("looking for beginning of object key string"));
      RAVO_TRY_ASSIGN(std::string key, ReadString());
      RAVO_TRY(Expect(':', "after object key"));
      RAVO_TRY(item(std::optional<std::string>(std::move(key))));
    } else {
      RAVO_TRY(item(std::optional<std::string>()));
    }
    RAVO_TRY_ASSIGN(bool more, NextOrClose(close, open == '{' ? "after object key:value pair" : "after array element"));
    if (!more) return {};
  }
}

// What one element of a list or map costs beyond its own size: the
// allocator's and the container's bookkeeping, roughly.
inline constexpr size_t kElementOverhead = 16;
inline constexpr size_t kMemberOverhead = 64;

// Parses a number token as a 64-bit float; false when its magnitude is past
// the float's range.
bool ParseNumberAsDouble(std::string_view token, double& out);

// The syntax error for input that ends too early.
inline constexpr const char* kUnexpectedEnd = "unexpected end of JSON input";

}  // namespace json
