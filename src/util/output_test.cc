#include "util/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OutputQueue, WhenFullTheOldestLinesGoAndAreCounted) {
  util::OutputQueue queue(3, 1000);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Take(), "");
  for (int i = 1; i <= 5; ++i) queue.Push("line " + std::to_string(i) + "\n");
  EXPECT_EQ(queue.Take(), "(2 lines were left out here: this window did not take them in time)\nline 3\nline 4\nline 5\n");
  EXPECT_TRUE(queue.Empty());
  // A bound in bytes too; a single long text still goes.
  util::OutputQueue bytes(100, 10);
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
  const Case cases[] = {
      {"short", 80, {"short"}},
      {"one two three four", 9, {"one two", "  three", "  four"}},
      {"  undo NAME         brings back a set as it was before", 46,
       {"  undo NAME         brings back a set as it", "                    was before"}},
      {"a-word-longer-than-the-line and more", 10, {"a-word-longer-than-the-line", "  and more"}},
      {"K\xC3\xA4i K\xC3\xA4i", 7, {"K\xC3\xA4i K\xC3\xA4i"}},
  };
  for (const Case& c : cases) EXPECT_EQ(util::WrapLine(c.text, c.columns), c.lines) << c.text;
}

}  // namespace
