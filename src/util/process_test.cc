#include "util/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(RunCapture, OutputStatusAndTimeLimit) {
  struct Case {
    std::vector<std::string> argv;
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"bash", "-c", "echo out; echo err >&2"}, "out\n", ""},
      {{"bash", "-c", "cat; echo end"}, "end\n", ""},  // standard input is empty
      {{"bash", "-c", "echo partial; exit 3"}, "", "exit status 3"},
      {{"ravo-no-such-program"}, "", "exec: \"ravo-no-such-program\": executable file not found in $PATH"},
      {{"bash", "-c", "sleep 30"}, "", "timed out after 1 seconds"},
  };
  for (const Case& c : cases) {
    auto result = util::RunCapture(c.argv, 1s);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.argv.back() << ": " << result.error().text;
      EXPECT_EQ(*result, c.output);
    } else {
      ASSERT_FALSE(result) << c.argv.back();
      EXPECT_EQ(result.error().text, c.error);
    }
  }
}

TEST(ListCommandLines, FindsProcessesByTheirCommandLine) {
  std::string marker = "ravo-list-marker-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       std::to_string(reinterpret_cast<uintptr_t>(&marker));
  // The child lives for 5 s: long enough to be seen on a busy machine. It
  // starts no process of its own (bash would fork one for its sleep, whose
  // command line is the same until it runs sleep).
  std::thread child([&] { (void)util::RunCapture({"perl", "-e", "sleep 5", marker}, 10s); });
  std::string listing;
  for (int i = 0; i < 200 && listing.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    auto found = util::ListCommandLines(marker);
    ASSERT_TRUE(found) << found.error().text;
    listing = *found;
  }
  child.join();
  EXPECT_EQ(listing, "perl -e sleep 5 " + marker + "\n");
  auto none = util::ListCommandLines(marker);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

}  // namespace
