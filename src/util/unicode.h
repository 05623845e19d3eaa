// UTF-8 and the Unicode tables the program needs: the simple lower-case
// mapping (file names), simple case folding (matching JSON member names and
// typed champion names) and the letters and digits (typed champion names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util::unicode {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;  // kReplacement when the bytes are not valid UTF-8
  size_t size;    // bytes taken: 1 for an invalid byte
  bool valid;
};

// Decodes the character starting at byte `i` of `s` (i < s.size()). Overlong
// forms, surrogates and values past U+10FFFF are invalid.
Decoded DecodeUtf8(std::string_view s, size_t i);
void AppendUtf8(std::string& out, char32_t rune);

char32_t SimpleLower(char32_t rune);
char32_t SimpleFold(char32_t rune);
// The simple case folding of `rune`, or of its upper case where that folds
// otherwise (the dotless i folds as "I"): what a file system that ignores
// letter case (Windows's, macOS's) takes as one letter.
char32_t AnyCaseFold(char32_t rune);
// Whether `rune` is a letter (general category L) or a decimal digit (Nd).
bool IsLetterOrDigit(char32_t rune);

// The columns a terminal gives `text`: two for a wide character (Hangul,
// CJK, full-width forms), none for a combining mark, one for any other.
size_t Columns(std::string_view text);

// Maps each character; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::string Lower(std::string_view s);
std::string Fold(std::string_view s);
std::string AnyCaseFold(std::string_view s);

// The length in bytes of the control character at `text[i]` (C0 and C1
// controls, DEL, U+2028 and U+2029, and the bidirectional controls U+202A to
// U+202E and U+2066 to U+2069, which would reorder what a terminal shows), or
// 0 when there is none there.
size_t ControlAt(std::string_view text, size_t i);

// `text` cut to its first `characters` characters, with "..." after it when
// it was longer: how a text from outside (a name, a typed line) is shown.
std::string Shorten(std::string_view text, size_t characters = 100);

// `text` with every control character written as an escape ("\x1b",
// "\x0a", "\u2028"), so that text from outside can reach a terminal or a
// log line without acting on it.
std::string EscapeControls(std::string_view text);

}  // namespace util::unicode
