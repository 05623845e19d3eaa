#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support.h"
#include "util/file_system.h"
#include "util/platform.h"

namespace {

using testing_support::ListDir;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

TEST(WriteFileAtomic, AFileHeldForAMomentByAnotherProgramIsStillReplaced) {
  // A virus scanner or a cloud sync opens the file without letting others
  // delete or rename it, and closes it a moment later.
  TempDir dir;
  std::string file = dir.path() + "/ahri.json";
  WriteFileOrDie(file, "{old}");
  HANDLE held = CreateFileW(util::Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(held);
  });
  auto written = util::Disk().WriteFileAtomic(file, "{new}", 0644);
  release.join();
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(ReadFileOrDie(file), "{new}");
  EXPECT_EQ(ListDir(dir.path()), "ahri.json");
}

TEST(LockFile, AFileHeldCannotBeRemovedWhileItIsHeld) {
  // The folder's lock cannot be lost to a cleaner: no other program may
  // delete the file while Ravo holds it, and so not the folder either.
  TempDir dir;
  std::string file = dir.path() + "/ravo.lock";
  {
    auto lock = util::Disk().LockFile(file);
    ASSERT_TRUE(lock && lock->held()) << (lock ? "" : lock.error().text);
    EXPECT_FALSE(DeleteFileW(util::Widen(file).c_str()));
    EXPECT_FALSE(util::Disk().RemoveFile(file));
    EXPECT_EQ(ListDir(dir.path()), "ravo.lock");
  }
  EXPECT_TRUE(util::Disk().RemoveFile(file));
  EXPECT_EQ(ListDir(dir.path()), "");
}

}  // namespace
