#include <gtest/gtest.h>

#include "util/platform.h"
#include "util/process.h"

namespace {

TEST(ListImageCommandLines, ReadsTheCommandLinesOfAnImage) {
  bool accessDenied = true;
  auto listing = util::ListImageCommandLines("RAVO_TESTS.EXE", accessDenied);
  ASSERT_TRUE(listing) << listing.error().text;
  EXPECT_NE(listing->find("ravo_tests"), std::string::npos) << *listing;
  EXPECT_NE(listing->find("--gtest"), std::string::npos) << *listing;

  auto none = util::ListImageCommandLines("no-such-image.exe", accessDenied);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

TEST(ProcessRunning, ThisProcessAndAnEndedOne) {
  EXPECT_TRUE(util::ProcessRunning(util::CurrentProcessId()));
  EXPECT_FALSE(util::ProcessRunning(0xFFFFFFF0ul));
}

}  // namespace
