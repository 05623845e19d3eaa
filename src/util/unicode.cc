/*
 * Converts between UTF-8 bytes and code points, and builds case mapping, column counting,
 * shortening and escaping on top. mapString runs a string through DecodeUtf8, a per-character map
 * and AppendUtf8; the other walkers step forward by the size that DecodeUtf8 or ControlAt reports.
 * The character maps search sorted tables and fall back to a simpler map or to the rune itself.
 * There is no shared state beyond the constant tables.
 */
#include "util/unicode.h"

#include <algorithm>

#include "util/unicode_tables.h"

namespace util::unicode {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The pair of `table` for `rune`, or nothing.
const CodePointPair* find(const CodePointPair* table, size_t size, char32_t rune) {
  const CodePointPair* end = table + size;
  // The search needs the table in ascending order of `from`. It lands on the first pair not below
  // `rune`, which is a hit only when the two are equal.
  const CodePointPair* it =
      std::lower_bound(table, end, rune, [](const CodePointPair& p, char32_t r) { return p.from < r; });
  return it != end && it->from == rune ? it : nullptr;
}

// `map` must keep ASCII within ASCII, since the short path writes its result as a single byte. The
// length may change: an invalid byte grows to the three bytes of U+FFFD.
template <typename Map>
std::string mapString(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(map(c)));
      ++i;
      continue;
    }
    Decoded d = DecodeUtf8(s, i);
    AppendUtf8(out, map(d.rune));
    i += d.size;
  }
  return out;
}

}  // namespace

Decoded DecodeUtf8(std::string_view s, size_t i) {
  // Bad input takes one byte whatever length its lead byte promised, so a caller moves on and
  // tries again at the very next byte.
  const Decoded invalid{kReplacement, 1, false};
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = at(0);
  if (c < 0x80) return {c, 1, true};
  size_t left = s.size() - i;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to invalid. C3 89
  // gives (0x03 << 6) | 0x09 = 0xC9.
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || !continuation(at(1))) return invalid;
    return {static_cast<char32_t>(((c & 0x1F) << 6) | (at(1) & 0x3F)), 2, true};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return invalid;
    // After E0, a second byte below A0 would encode a value under 0x800, an overlong form. After
    // ED, one above 9F would give a surrogate, 0xD800 or more.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (at(1) < lo || at(1) > hi || !continuation(at(2))) return invalid;
    return {static_cast<char32_t>(((c & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F)), 3, true};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return invalid;
    // F0 90 starts at 0x10000 and F4 8F reaches up to 0x10FFFF; a second byte outside these limits
    // would be overlong or out of range.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (at(1) < lo || at(1) > hi || !continuation(at(2)) || !continuation(at(3))) return invalid;
    return {static_cast<char32_t>(((c & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
                                  (at(3) & 0x3F)),
            4, true};
  }
  return invalid;
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    if (r >= 0xD800 && r <= 0xDFFF) r = kReplacement;
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    // Recurses once at most, as U+FFFD takes the three-byte branch.
    AppendUtf8(out, kReplacement);
  }
}

char32_t SimpleLower(char32_t rune) {
  const CodePointPair* pair = find(kSimpleLower, kSimpleLowerSize, rune);
  return pair != nullptr ? pair->to : rune;
}

char32_t SimpleFold(char32_t rune) {
  const CodePointPair* pair = find(kFoldNotLower, kFoldNotLowerSize, rune);
  return pair != nullptr ? pair->to : SimpleLower(rune);
}

char32_t AnyCaseFold(char32_t rune) {
  const CodePointPair* pair = find(kFoldOfUpper, kFoldOfUpperSize, rune);
  return pair != nullptr ? pair->to : SimpleFold(rune);
}

bool IsLetterOrDigit(char32_t rune) {
  const CodePointPair* end = kLetterOrDigit + kLetterOrDigitSize;
  // Finds the first range that starts after `rune`, so only the range before it can hold the rune.
  // This relies on sorted ranges that don't overlap; `to` is inclusive.
  const CodePointPair* it = std::upper_bound(kLetterOrDigit, end, rune,
                                             [](char32_t r, const CodePointPair& range) { return r < range.from; });
  return it != kLetterOrDigit && rune <= (it - 1)->to;
}

size_t Columns(std::string_view text) {
  auto within = [](const CodePointPair* table, size_t size, char32_t rune) {
    const CodePointPair* end = table + size;
    const CodePointPair* it =
        std::upper_bound(table, end, rune, [](char32_t r, const CodePointPair& range) { return r < range.from; });
    return it != table && rune <= (it - 1)->to;
  };
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    Decoded decoded = DecodeUtf8(text, i);
    i += decoded.size;
    char32_t rune = decoded.rune;
    // These add no column of their own: "e" followed by U+0301 takes one column in all.
    bool combining = (rune >= 0x0300 && rune <= 0x036F) || rune == 0x200D || (rune >= 0xFE00 && rune <= 0xFE0F);
    columns += combining ? 0 : within(kWide, kWideSize, rune) ? 2 : 1;
  }
  return columns;
}

std::string Lower(std::string_view s) { return mapString(s, SimpleLower); }
std::string Fold(std::string_view s) { return mapString(s, SimpleFold); }
// The cast picks the character overload; the bare name would be ambiguous as a template argument.
std::string AnyCaseFold(std::string_view s) { return mapString(s, static_cast<char32_t (*)(char32_t)>(AnyCaseFold)); }

// C0 and C1 controls, DEL, the Unicode line and paragraph separators and the
// bidirectional embeddings, overrides and isolates, as their UTF-8 bytes
// start: the length of the one at `text[i]`, or 0.
size_t ControlAt(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  // Past the end this gives 0, which is in none of the ranges below, so a sequence cut short is no
  // control.
  auto next = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return 2;
  if (c != 0xE2) return 0;
  // U+2028, U+2029 and U+202A to U+202E: E2 80 A8 to AE.
  if (next(1) == 0x80 && next(2) >= 0xA8 && next(2) <= 0xAE) return 3;
  // U+2066 to U+2069: E2 81 A6 to A9.
  if (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return 3;
  return 0;
}

std::string Shorten(std::string_view text, size_t characters) {
  size_t end = 0;
  for (size_t count = 0; end < text.size() && count < characters; ++count) end += DecodeUtf8(text, end).size;
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "...";
}


std::string EscapeControls(std::string_view text) {
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    size_t size = ControlAt(text, i);
    if (size == 0) {
      out.push_back(text[i++]);
      continue;
    }
    // In the two-byte form the second byte equals the code point: C2 9B decodes to (0x02 << 6) |
    // 0x1B = 0x9B.
    char32_t rune = size == 1 ? static_cast<unsigned char>(text[i])
                    : size == 2 ? static_cast<unsigned char>(text[i + 1])
                                : DecodeUtf8(text, i).rune;
    out += rune > 0xFF ? "\\u" : "\\x";
    if (rune > 0xFF) {
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(rune >> shift) & 0xF]);
    } else {
      out.push_back(kHex[rune >> 4]);
      out.push_back(kHex[rune & 0xF]);
    }
    i += size;
  }
  return out;
}

}  // namespace util::unicode
