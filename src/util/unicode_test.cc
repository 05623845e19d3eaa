/*
 * Checks the string maps, the letter test, the decoder, the escaping and the shortening against
 * literal UTF-8 bytes. The cases sit mostly at the edges: invalid or truncated sequences, code
 * points above U+FFFF, neighbours of the control ranges and a text of exactly the permitted
 * length.
 */
#include "util/unicode.h"

#include <gtest/gtest.h>

namespace {

using util::unicode::Fold;
using util::unicode::Lower;

TEST(Unicode, SimpleLowerCaseMapping) {
  EXPECT_EQ(Lower("Nunu & Willump"), "nunu & willump");
  EXPECT_EQ(Lower("\xC4\xB0"), "i");                          // capital I with dot above
  EXPECT_EQ(Lower("\xC3\x89\xCE\xA3\xD0\x96"), "\xC3\xA9\xCF\x83\xD0\xB6");  // ÉΣЖ
  EXPECT_EQ(Lower("\xC3\x9F"), "\xC3\x9F");                   // ß has no single lower-case form to change to
  // E2 82 lacks its third byte, so each of the two becomes its own U+FFFD. The literal is split
  // because a hex escape would otherwise take the following "b" as another digit.
  EXPECT_EQ(Lower("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Lower("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");   // Deseret, above U+FFFF
}

TEST(Unicode, SimpleCaseFolding) {
  EXPECT_EQ(Fold("GameEvents"), "gameevents");
  EXPECT_EQ(Fold("\xE2\x84\xAA"), "k");          // KELVIN SIGN
  EXPECT_EQ(Fold("\xC5\xBF"), "s");              // LATIN SMALL LETTER LONG S
  // Both the capital and the final sigma fold to U+03C3, so words that differ only in these
  // compare equal.
  EXPECT_EQ(Fold("\xCE\xA3\xCF\x82"), "\xCF\x83\xCF\x83");  // Σς
  EXPECT_EQ(Fold("\xC3\x9F"), "\xC3\x9F");       // ß folds to ss only under full folding
}

TEST(Unicode, LettersAndDigits) {
  struct Case {
    char32_t rune;
    bool letterOrDigit;
  };
  const Case cases[] = {
      {U'a', true},    {U'Z', true},     {U'0', true},      {U'9', true},       {U'\u00c9', true},  // É
      {U'\u4e2d', true}, {U'\u0663', true}, {U'\U00020000', true},                                  // 中, Arabic 3, CJK ext. B
      {U' ', false},   {U'\'', false},   {U'.', false},     {U'&', false},      {U'\u00b2', false},  // superscript two
      {U'\u2163', false}, {0, false},     {U'\U0010FFFF', false},                                   // Roman numeral four
  };
  for (const Case& c : cases) EXPECT_EQ(util::unicode::IsLetterOrDigit(c.rune), c.letterOrDigit) << static_cast<uint32_t>(c.rune);
}

TEST(Unicode, DecodingRefusesOverlongSurrogatesAndOutOfRange) {
  // In order: a lead byte that is only overlong, an overlong three-byte form, the surrogate
  // U+D800, a value of 0x110000, a lead byte past F4, and a continuation byte with no lead.
  const char* invalid[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80"};
  for (const char* s : invalid) {
    auto d = util::unicode::DecodeUtf8(s, 0);
    EXPECT_FALSE(d.valid) << s;
    EXPECT_EQ(d.size, 1u);
  }
  auto d = util::unicode::DecodeUtf8("\xF4\x8F\xBF\xBF", 0);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.rune, 0x10FFFFu);
}

TEST(Unicode, ControlCharactersAreWrittenEscaped) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"Kai'Sa", "Kai'Sa"},
      {"\xC3\x89lise \xE4\xB8\xAD", "\xC3\x89lise \xE4\xB8\xAD"},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\nb\r\t", "a\\x0ab\\x0d\\x09"},
      {"a\x7f" "b\xC2\x9b" "c", "a\\x7fb\\x9bc"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},  // an ellipsis is no control
      // The bidirectional controls, which would reorder what a terminal shows.
      {"ahri\u202Eexe.txt", "ahri\\u202eexe.txt"},
      {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069", "\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069"},
      {"\u2065\u206A\u2027\u202F", "\u2065\u206A\u2027\u202F"},
  };
  for (const Case& c : cases) EXPECT_EQ(util::unicode::EscapeControls(c.text), c.escaped) << c.text;
}

TEST(Unicode, TextFromOutsideIsShownCutToAHundredCharacters) {
  EXPECT_EQ(util::unicode::Shorten("Kai'Sa"), "Kai'Sa");
  // Exactly at the limit nothing is cut, so no dots are added.
  EXPECT_EQ(util::unicode::Shorten(std::string(100, 'y')), std::string(100, 'y'));
  EXPECT_EQ(util::unicode::Shorten(std::string(4095, 'y')), std::string(100, 'y') + "...");
  std::string korean;
  // Each of these takes three bytes, so the cut at 100 characters keeps 300 bytes. A limit counted
  // in bytes would fail here.
  for (int i = 0; i < 150; ++i) korean += "\uB204";
  std::string cut;
  for (int i = 0; i < 100; ++i) cut += "\uB204";
  EXPECT_EQ(util::unicode::Shorten(korean), cut + "...");
}

}  // namespace
