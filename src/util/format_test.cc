#include "util/format.h"

#include <gtest/gtest.h>

namespace {

TEST(Format, ReplacesEachPlaceholderInTurnAndNothingElse) {
  EXPECT_EQ(util::Format("Saved keybindings for %s\n", "Lee Sin"), "Saved keybindings for Lee Sin\n");
  EXPECT_EQ(util::Format("%s and %s", "a", "b"), "a and b");
  // Arguments are never read as directives, and other directives stay as they are.
  EXPECT_EQ(util::Format("name %s, %d left", "100%s %d"), "name 100%s %d, %d left");
  EXPECT_EQ(util::Format("no argument: %s"), "no argument: %s");
  EXPECT_EQ(util::Format("%s%s", "", "x"), "x");
}

}  // namespace
