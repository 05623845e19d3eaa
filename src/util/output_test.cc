/*
 * Checks three parts of terminal output without a real stream: the bounded queue, the wrapping of
 * a line, and the column count that wrapping rests on. The queue test takes its objects through
 * successive states, so the order of its steps matters. The other two are tables of independent
 * rows, and a failure prints the text of its row.
 */
#include "util/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/unicode.h"

namespace {

TEST(OutputQueue, WhenFullTheOldestLinesGoAndAreCounted) {
  util::OutputQueue queue(3, 1000);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Take(), "");
  for (int i = 1; i <= 5; ++i) queue.Push("line " + std::to_string(i) + "\n");
  EXPECT_EQ(queue.Take(), "(2 lines were left out here: this window did not take them in time)\nline 3\nline 4\nline 5\n");
  // Take also clears the count of dropped lines; otherwise Empty would stay false and the next
  // Take would repeat the notice.
  EXPECT_TRUE(queue.Empty());
  // A bound in bytes too; a single long text still goes.
  util::OutputQueue bytes(100, 10);
  // These 11 bytes exceed the bound of 10 but stay, being the only text. The next push makes 14
  // bytes in two texts, so the older one goes and 3 bytes remain.
  bytes.Push("0123456789\n");
  bytes.Push("ab\n");
  EXPECT_EQ(bytes.Take(), "(1 line was left out here: this window did not take them in time)\nab\n");
  bytes.Push(std::string(50, 'x'));
  EXPECT_EQ(bytes.Take(), std::string(50, 'x'));
}

TEST(WrapLine, LinesFitEightyColumnsBrokenAtSpaces) {
  struct Case {
    std::string text;
    size_t columns;
    std::vector<std::string> lines;
  };
  // In the "undo" row the second column starts at 20, below half of 46, so it becomes the hanging
  // indent. The first line is 43 wide, and " was" would make it 47.
  const Case cases[] = {
      {"short", 80, {"short"}},
      {"one two three four", 9, {"one two", "  three", "  four"}},
      {"  undo NAME         brings back a set as it was before", 46,
       {"  undo NAME         brings back a set as it", "                    was before"}},
      {"a-word-longer-than-the-line and more", 10, {"a-word-longer-than-the-line", "  and more"}},
      {"K\xC3\xA4i K\xC3\xA4i", 7, {"K\xC3\xA4i K\xC3\xA4i"}},
      // Hangul takes two columns a character: "(누누와 윌럼)?" is 14 wide.
      {"Did you mean Nunu & Willump (\xEB\x88\x84\xEB\x88\x84\xEC\x99\x80 \xEC\x9C\x8C\xEB\x9F\xBC)? Nothing "
       "was stored.",
       40,
       {"Did you mean Nunu & Willump (\xEB\x88\x84\xEB\x88\x84\xEC\x99\x80", "  \xEC\x9C\x8C\xEB\x9F\xBC)? Nothing was stored."}},
      // The banner, at a terminal of 80 columns and of 60.
      {"Ravo is running. Enter a champion name to save current keybindings for that champion. Enter \"default\" to "
       "save settings for all other champions.",
       80,
       {"Ravo is running. Enter a champion name to save current keybindings for that",
        "  champion. Enter \"default\" to save settings for all other champions."}},
      {"Ravo is running. Enter a champion name to save current keybindings for that champion. Enter \"default\" to "
       "save settings for all other champions.",
       60,
       {"Ravo is running. Enter a champion name to save current", "  keybindings for that champion. Enter \"default\" to save",
        "  settings for all other champions."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::WrapLine(c.text, c.columns), c.lines) << c.text;
    for (const std::string& line : util::WrapLine(c.text, c.columns)) {
      // Only a line with a space after its first word must fit: a lone word is never split, so the
      // 27-column word may exceed its limit of 10.
      if (line.find(' ', line.find_first_not_of(' ')) != std::string::npos) {
        EXPECT_LE(util::unicode::Columns(line), c.columns) << line;
      }
    }
  }
}

TEST(Columns, AWideCharacterTakesTwo) {
  struct Case {
    std::string text;
    size_t columns;
  };
  // Bytes and columns differ both ways: three Hangul syllables are 9 bytes but 6 columns, while
  // the combining accent adds bytes and no column.
  const Case cases[] = {
      {"", 0},
      {"Ahri", 4},
      {"K\xC3\xA4i", 3},                                 // a Latin letter with a diaeresis
      {"\xEC\xB9\xB4\xEC\x9D\xB4\xEC\x82\xAC", 6},  // 카이사
      {"\xE4\xBA\x9A\xE7\xB4\xA2", 4},                 // 亚索
      {"\xEF\xBC\xA1", 2},                              // a full-width A
      {"e\xCC\x81", 1},                                  // e and a combining acute accent
  };
  for (const Case& c : cases) EXPECT_EQ(util::unicode::Columns(c.text), c.columns) << c.text;
}

}  // namespace
