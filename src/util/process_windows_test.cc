/*
 * Tests on live processes, the first of which looks for this test program itself.
 */
#include <gtest/gtest.h>

#include "util/platform.h"
#include "util/process.h"

namespace {

TEST(ListImageCommandLines, ReadsTheCommandLinesOfAnImage) {
  // The upper-case name must still find the image, so case may not matter in the match. The
  // "--gtest" check below needs the program to be started with such an option.
  auto listing = util::ListImageCommandLines("RAVO_TESTS.EXE");
  ASSERT_TRUE(listing) << listing.error().text;
  EXPECT_NE(listing->text.find("ravo_tests"), std::string::npos) << listing->text;
  EXPECT_NE(listing->text.find("--gtest"), std::string::npos) << listing->text;

  auto none = util::ListImageCommandLines("no-such-image.exe");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text, "");
}

TEST(ProcessRunning, ThisProcessAndAnEndedOne) {
  EXPECT_TRUE(util::ProcessRunning(util::CurrentProcessId()));
  EXPECT_FALSE(util::ProcessRunning(0xFFFFFFF0ul));
}

}  // namespace
