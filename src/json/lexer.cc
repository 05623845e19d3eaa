/*
 * Reads JSON text through one cursor, pos_, that only moves forward; one path checks and skips a
 * value, the other builds it as a tree, and both share the token readers. The first byte of a
 * value picks between string, number, container and literal. Containers go through Items, which
 * handles brackets, commas and keys and calls back into Skip or Parse one level deeper. The
 * string, number and literal readers look at the current byte, so white space must be skipped
 * before them. After a syntax error pos_ stays where reading stopped.
 */
#include "json/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/unicode.h"

namespace json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit; skipString uses this to refuse a bad escape before
// ReadString decodes it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works on the unsigned byte, so 0xE9 prints as '\xe9' and not as a sign-extended number; a line
// feed gives '\x0a'.
std::string quoteChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  char text[16];
  std::snprintf(text, sizeof text, "'\\x%02x'", u);
  return text;
}

// Parses a number token as a 64-bit float: a magnitude past its range fails.
bool numberToDouble(std::string_view token, double& out) {
  auto result = std::from_chars(token.data(), token.data() + token.size(), out);
  if (result.ec == std::errc()) return true;
  if (result.ec != std::errc::result_out_of_range) return false;
  // Out of range is either an overflow (refused) or an underflow to zero.
  std::string copy(token);
  // strtod needs a terminated string, hence the copy. 1e400 comes back infinite and is refused,
  // while 1e-400 comes back as zero and passes.
  out = std::strtod(copy.c_str(), nullptr);
  return std::isfinite(out);
}

}  // namespace

void Lexer::SkipSpace() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
}

util::Error Lexer::ErrorHere(const char* context) const {
  if (AtEnd()) return util::Error{kUnexpectedEnd};
  return util::Error{"invalid character " + quoteChar(text_[pos_]) + " " + context};
}

util::Result<void> Lexer::Expect(char c, const char* context) {
  SkipSpace();
  if (Peek() != c || AtEnd()) return std::unexpected(ErrorHere(context));
  ++pos_;
  return {};
}

// Does not look past the comma: in [1,] it returns true, and the read of the next item then
// refuses the ']'.
util::Result<bool> Lexer::NextOrClose(char close, const char* context) {
  SkipSpace();
  if (AtEnd()) return std::unexpected(ErrorHere(context));
  char c = text_[pos_];
  if (c == ',') {
    ++pos_;
    return true;
  }
  if (c == close) {
    ++pos_;
    return false;
  }
  return std::unexpected(ErrorHere(context));
}

// The first letter fixes the word and the loop compares the rest, so trux is reported at its x and
// tru as an early end. What follows a complete word is left to the caller.
util::Result<void> Lexer::ReadLiteral() {
  std::string_view literal;
  switch (Peek()) {
    case 't': literal = "true"; break;
    case 'f': literal = "false"; break;
    case 'n': literal = "null"; break;
    default: return std::unexpected(ErrorHere("looking for beginning of value"));
  }
  for (size_t i = 0; i < literal.size(); ++i) {
    if (pos_ >= text_.size()) return std::unexpected(util::Error{kUnexpectedEnd});
    if (text_[pos_] != literal[i]) {
      std::string context = "in literal " + std::string(literal) + " (expecting " + quoteChar(literal[i]) + ")";
      return std::unexpected(ErrorHere(context.c_str()));
    }
    ++pos_;
  }
  return {};
}

util::Result<std::string_view> Lexer::ReadNumber() {
  size_t start = pos_;
  auto digits = [&]() -> util::Result<void> {
    if (!isDigit(Peek())) return std::unexpected(ErrorHere("in numeric literal"));
    while (isDigit(Peek())) ++pos_;
    return {};
  };
  if (Peek() == '-') ++pos_;
  // A leading zero ends the integer part: 012 yields the token 0 and leaves pos_ at the 1, which
  // the caller has to refuse.
  if (Peek() == '0') {
    ++pos_;
  } else {
    RAVO_TRY(digits());
  }
  if (Peek() == '.') {
    ++pos_;
    RAVO_TRY(digits());
  }
  if (Peek() == 'e' || Peek() == 'E') {
    ++pos_;
    if (Peek() == '+' || Peek() == '-') ++pos_;
    RAVO_TRY(digits());
  }
  return text_.substr(start, pos_ - start);
}

util::Result<void> Lexer::skipString() {
  ++pos_;  // the opening quote
  for (;;) {
    if (pos_ >= text_.size()) return std::unexpected(util::Error{kUnexpectedEnd});
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return std::unexpected(ErrorHere("in string literal"));
    if (c != '\\') {
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(util::Error{kUnexpectedEnd});
    switch (text_[pos_]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++pos_;
        break;
      case 'u':
        ++pos_;
        for (int i = 0; i < 4; ++i, ++pos_) {
          if (pos_ >= text_.size()) return std::unexpected(util::Error{kUnexpectedEnd});
          if (hexValue(text_[pos_]) < 0) return std::unexpected(ErrorHere("in \\u hexadecimal character escape"));
        }
        break;
      default:
        return std::unexpected(ErrorHere("in string escape code"));
    }
  }
}

util::Result<std::string> Lexer::ReadString() {
  size_t start = pos_;
  RAVO_TRY(skipString());
  // Drops both quotes: for "ab" starting at 5, pos_ is now 9, and the body starts at 6 with 9 - 5
  // - 2 = 2 bytes.
  std::string_view body = text_.substr(start + 1, pos_ - start - 2);
  bool plain = true;
  // ASCII without escapes can be copied as it stands; bytes from 0x80 up go the slow way because
  // their UTF-8 is still unchecked.
  for (char c : body) {
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(body);

  std::string out;
  out.reserve(body.size());
  auto hex4 = [&](size_t at) {
    char32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value * 16 + static_cast<char32_t>(hexValue(body[at + k]));
    return value;
  };
  for (size_t i = 0; i < body.size();) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    if (c == '\\') {
      char e = body[i + 1];
      i += 2;
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t rune = hex4(i);
          i += 4;
          if (rune >= 0xD800 && rune < 0xDC00) {
            if (i + 6 <= body.size() && body[i] == '\\' && body[i + 1] == 'u') {
              char32_t low = hex4(i + 2);
              if (low >= 0xDC00 && low < 0xE000) {
                rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
              } else {
                rune = util::unicode::kReplacement;
              }
            } else {
              rune = util::unicode::kReplacement;
            }
          } else if (rune >= 0xDC00 && rune < 0xE000) {
            rune = util::unicode::kReplacement;
          }
          util::unicode::AppendUtf8(out, rune);
          break;
        }
        default: out.push_back(e); break;  // '"', '\\' and '/'
      }
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      util::unicode::Decoded d = util::unicode::DecodeUtf8(body, i);
      if (d.valid) {
        out.append(body.substr(i, d.size));
      } else {
        util::unicode::AppendUtf8(out, util::unicode::kReplacement);
      }
      i += d.size;
    }
  }
  return out;
}

// Builds no value and charges nothing to the budget, though Items still decodes each member name
// on the way.
util::Result<void> Lexer::Skip(int depth) {
  SkipSpace();
  if (AtEnd()) return std::unexpected(util::Error{kUnexpectedEnd});
  char c = text_[pos_];
  if (c == '"') return skipString();
  if (c == '-' || isDigit(c)) {
    RAVO_TRY(ReadNumber());
    return {};
  }
  if (c == '{' || c == '[') {
    // The outermost container has depth 0, so 1000 nested levels pass and the 1001st is refused,
    // which bounds the recursion.
    if (depth >= kMaxDepth) return util::Fail("exceeded max depth");
    return Items([&](const std::optional<std::string>&) { return Skip(depth + 1); });
  }
  return ReadLiteral();
}

util::Result<Value> Lexer::Parse(std::optional<util::Error>* mismatch, int depth) {
  SkipSpace();
  if (AtEnd()) return std::unexpected(util::Error{kUnexpectedEnd});
  char c = text_[pos_];
  if (c == '"') {
    RAVO_TRY_ASSIGN(std::string text, ReadString());
    return Value(std::move(text));
  }
  if (c == '-' || isDigit(c)) {
    RAVO_TRY_ASSIGN(std::string_view token, ReadNumber());
    double number = 0;
    if (!numberToDouble(token, number)) {
      util::Error error{"cannot decode number " + std::string(token) + " into a value of type number"};
      if (mismatch == nullptr) return std::unexpected(std::move(error));
      // Nested calls share this pointer, so the number kept is the first one out of range anywhere
      // in the tree.
      if (!*mismatch) *mismatch = std::move(error);
      return Value();
    }
    return Value(number);
  }
  if (c == '[' || c == '{') {
    if (depth >= kMaxDepth) return util::Fail("exceeded max depth");
    Array array;
    Object object;
    RAVO_TRY(Items([&](std::optional<std::string> key) -> util::Result<void> {
      if (key) {
        // Charged before the member's value is parsed, so a spent budget stops the read first.
        // Nothing is refunded: a repeated name pays twice, though only its last value stays.
        RAVO_TRY(Charge(sizeof(Value) + sizeof(std::string) + key->size() + kMemberOverhead));
        RAVO_TRY_ASSIGN(Value member, Parse(mismatch, depth + 1));
        object.insert_or_assign(std::move(*key), std::move(member));
      } else {
        RAVO_TRY(Charge(sizeof(Value) + kElementOverhead));
        RAVO_TRY_ASSIGN(Value element, Parse(mismatch, depth + 1));
        array.push_back(std::move(element));
      }
      return {};
    }));
    if (c == '{') return Value(std::move(object));
    return Value(std::move(array));
  }
  RAVO_TRY(ReadLiteral());
  if (c == 't') return Value(true);
  if (c == 'f') return Value(false);
  return Value();
}

bool ParseNumberAsDouble(std::string_view token, double& out) { return numberToDouble(token, out); }

}  // namespace json
