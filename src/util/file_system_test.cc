/*
 * Runs atomic writes, their leftover clean-up and the file lock against real files, each test in
 * its own temporary folder. The first two tests turn on how temporary files are named: one writes
 * past a folder full of old-style names and counts what the clean-up takes, the other holds a
 * table of names against the predicate and then against the clean-up itself. The lock test opens
 * one path three times and relies on scope to release the first lock.
 */
#include "util/file_system.h"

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
  // Each write replaces the one before, so "{19}" is what stays. A temporary file left by one of
  // these writes would push the count below past 1000.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(util::Disk().WriteFileAtomic(file, "{" + std::to_string(i) + "}", 0644));
  }
  EXPECT_EQ(ReadFileOrDie(file), "{19}");

  auto removed = util::Disk().RemoveAtomicWriteLeftovers(dir.path(), ".json");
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
  ASSERT_TRUE(util::Disk().RemoveAtomicWriteLeftovers(dir.path(), ".json"));
  // The four names marked true are gone and the eight marked false remain, so the clean-up agrees
  // with the predicate.
  EXPECT_EQ(ListDir(dir.path()),
            "ahri.12.34.tmp ahri.json ahri.json.0123456789abcde.tmp ahri.json.0123456789abcdef.tmp.json "
            "ahri.json.12.x.tmp ahri.json.tmp ahri.txt.0123456789abcdef.tmp notes.tmp");
}

TEST(LockFile, OneHolderAtATimeAndTheOthersLearnWho) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/ravo.lock";
  {
    auto first = util::Disk().LockFile(path);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE(first->held());
    // Refused although it comes from the same process: the lock belongs to the open file, not to
    // the process.
    auto second = util::Disk().LockFile(path);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_FALSE(second->held());
    EXPECT_EQ(second->holder(), std::to_string(util::CurrentProcessId()));
  }
  // The lock goes with its holder.
  auto third = util::Disk().LockFile(path);
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_TRUE(third->held());
}

}  // namespace
