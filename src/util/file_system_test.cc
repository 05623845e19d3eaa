#include "util/fs.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "util/platform.h"

namespace {

using testing_support::ListDir;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

TEST(WriteFileAtomic, LeftoversOfAKilledProcessDoNotBlockTheWrite) {
  // Process ids recur (after a restart, in a container): temporary files
  // that an earlier process of this id left behind must not stand in the way.
  TempDir dir;
  std::string file = dir.path() + "/zed.json";
  std::string pid = std::to_string(util::CurrentProcessId());
  for (int n = 0; n < 1000; ++n) WriteFileOrDie(file + "." + pid + "." + std::to_string(n) + ".tmp", "");
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(util::WriteFileAtomic(file, "{" + std::to_string(i) + "}", 0644));
  }
  EXPECT_EQ(ReadFileOrDie(file), "{19}");

  auto removed = util::RemoveAtomicWriteLeftovers(dir.path(), ".json");
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(*removed, 1000);
  EXPECT_EQ(ListDir(dir.path()), "zed.json");
}

TEST(WriteFileAtomic, WhatCountsAsALeftover) {
  struct Case {
    const char* name;
    bool leftover;
  };
  const Case cases[] = {
      {"ahri.json.0123456789abcdef.tmp", true},
      {"lee sin.json.ffffffffffffffff.tmp", true},
      {".json.0000000000000000.tmp", true},
      {"ahri.json.4242.17.tmp", true},  // the name earlier versions used
      {"ahri.json", false},
      {"notes.tmp", false},
      {"ahri.json.tmp", false},
      {"ahri.txt.0123456789abcdef.tmp", false},
      {"ahri.json.0123456789abcde.tmp", false},
      {"ahri.json.12.x.tmp", false},
      {"ahri.12.34.tmp", false},
      {"ahri.json.0123456789abcdef.tmp.json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(util::IsAtomicWriteLeftover(c.name, ".json"), c.leftover) << c.name;

  TempDir dir;
  for (const Case& c : cases) WriteFileOrDie(dir.path() + "/" + c.name, "x");
  ASSERT_TRUE(util::RemoveAtomicWriteLeftovers(dir.path(), ".json"));
  EXPECT_EQ(ListDir(dir.path()),
            "ahri.12.34.tmp ahri.json ahri.json.0123456789abcde.tmp ahri.json.0123456789abcdef.tmp.json "
            "ahri.json.12.x.tmp ahri.json.tmp ahri.txt.0123456789abcdef.tmp notes.tmp");
}

TEST(PortableNameProblem, NamesEveryPlatformTakesAsFileNames) {
  struct Case {
    std::string name;
    std::string problem;  // empty: a portable name
  };
  const Case cases[] = {
      {"kai'sa", ""},
      {"nunu & willump", ""},
      {"dr. mundo", ""},
      {"\xEA\xB0\x80\xEB\x82\x98", ""},  // Hangul
      {std::string(64, 'a'), ""},
      {std::string(65, 'a'), "a name may be at most 64 bytes long"},
      {"ahri\x1b[31m", "a name may not hold control characters or line breaks"},
      {"ahri\nsaved", "a name may not hold control characters or line breaks"},
      {"a\xC2\x85" "b", "a name may not hold control characters or line breaks"},
      {"a\xE2\x80\xA8" "b", "a name may not hold control characters or line breaks"},
      {"a\x7f", "a name may not hold control characters or line breaks"},
      {"wh?t*<is>|this\"", "a name may not hold \"<\", \">\", \"\"\", \"|\", \"?\" or \"*\""},
      {"a/b", "a name may not hold \"/\", \"\\\" or \":\""},
      {"ahri.", "a name may not end with a dot or a space"},
      {"ahri ", "a name may not end with a dot or a space"},
      {"nul", "Windows keeps the name \"nul\" for a device"},
      {std::string("a\0b", 3), "it holds a NUL character"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> problem = util::PortableNameProblem(c.name);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.name;
  }
}

TEST(LockFile, OneHolderAtATimeAndTheOthersLearnWho) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/ravo.lock";
  {
    auto first = util::LockFile(path);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE(first->held());
    auto second = util::LockFile(path);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_FALSE(second->held());
    EXPECT_EQ(second->holder(), std::to_string(util::CurrentProcessId()));
  }
  // The lock goes with its holder.
  auto third = util::LockFile(path);
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_TRUE(third->held());
}

}  // namespace
