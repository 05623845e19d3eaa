#include "util/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = util::InputLine::Kind;

// What a splitter gives for `chunks` fed one after the other, then the end
// of the stream: each line as its text, "<too long>" and "<end>".
std::vector<std::string> Split(const std::vector<std::string>& chunks, size_t maxLine) {
  util::LineSplitter splitter(maxLine);
  std::vector<std::string> out;
  auto drain = [&] {
    while (auto line = splitter.Next()) {
      if (line->kind == Kind::kEnded) {
        out.push_back("<end>");
        return;
      }
      out.push_back(line->kind == Kind::kTooLong ? "<too long>" : line->text);
    }
  };
  for (const std::string& chunk : chunks) {
    splitter.Feed(chunk);
    drain();
  }
  splitter.End();
  drain();
  return out;
}

TEST(LineSplitter, LinesAcrossChunksAndOverLongLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"Ahri\nLee Sin\n"}, {"Ahri", "Lee Sin", "<end>"}},
      {{"Ah", "ri", "\nZ", "ed"}, {"Ahri", "Zed", "<end>"}},
      {{"\n\n"}, {"", "", "<end>"}},
      {{}, {"<end>"}},
      {{"12345678\n"}, {"12345678", "<end>"}},  // exactly the limit
      // Past the limit: told once, at once, the rest of the line dropped.
      {{"123456789"}, {"<too long>", "<end>"}},
      {{"1234", "5678", "9abc", "def\nZed\n"}, {"<too long>", "Zed", "<end>"}},
      {{"123456789abcdef\n12345678\n"}, {"<too long>", "12345678", "<end>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.chunks, 8), c.lines) << ::testing::PrintToString(c.chunks);
  }
}

TEST(LineSplitter, AHugeLineCostsBoundedMemoryAndOnePassOverItsBytes) {
  // 64 MiB without a line feed, in the chunks standard input gives: with a
  // search of the whole held line at each chunk this would not end in time.
  util::LineSplitter splitter;
  std::string chunk(4096, 'x');
  int tooLong = 0;
  for (int i = 0; i < 16384; ++i) {
    splitter.Feed(chunk);
    while (auto line = splitter.Next()) tooLong += line->kind == Kind::kTooLong;
    ASSERT_FALSE(splitter.AtLineStart());
  }
  splitter.Feed("\nAhri\n");
  auto told = splitter.Next();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->text, "Ahri");
  EXPECT_EQ(tooLong, 1);
  EXPECT_TRUE(splitter.AtLineStart());
}

}  // namespace
