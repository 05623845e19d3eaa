/*
 * Runs the file operations of util::Disk() on a POSIX system against real files in temporary
 * folders. The tests set up what a caller may meet (a write cut short, a link, a pipe, a file over
 * the bound), then check the errors and the state of the files. Error texts are compared whole, so
 * rewording one in the implementation fails a test here.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"
#include "util/file_system.h"

namespace {

using testing_support::ListDir;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Lowers this process's limit on the size of a file it writes, for as long
// as the object lives: a write past it fails midway, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of SIGXFSZ ends the process; ignored, it lets the write return an error
    // instead, which is what the test wants to see.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit goes down. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit old_{};
};

TEST(WriteFileAtomic, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  TempDir dir;
  std::string file = dir.path() + "/ahri.json";
  const std::string old = "{\"GameEvents\":{\"evtCastSpell1\":\"[q]\"}}";
  WriteFileOrDie(file, old);
  // Four times the limit set below, so the write cannot fit: at most the first 1024 bytes reach
  // the temporary file before the failure.
  std::string longer(4096, 'x');
  {
    FileSizeLimit limit(1024);
    auto written = util::Disk().WriteFileAtomic(file, longer, 0644);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "write " + file + ": File too large");
  }
  EXPECT_EQ(ReadFileOrDie(file), old);
  EXPECT_EQ(ListDir(dir.path()), "ahri.json");
}

TEST(Disk, WhereLinksAreRefusedTheyAreNeverFollowed) {
  TempDir dir;
  TempDir outside;
  util::FileSystem& disk = util::Disk();
  const std::string target = outside.path() + "/notes.txt";
  const std::string link = dir.path() + "/ravo.log";
  WriteFileOrDie(target, "the player's own");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string refused = link + ": it is a symbolic link, which is not followed";

  EXPECT_EQ(disk.Stat(link, util::Links::kRefuse)->kind, util::FileKind::kLink);
  EXPECT_EQ(disk.Stat(link, util::Links::kFollow)->kind, util::FileKind::kFile);
  EXPECT_EQ(disk.ReadFile(link, 1024, util::Links::kRefuse).error().text, "open " + refused);
  EXPECT_EQ(*disk.ReadFile(link, 1024, util::Links::kFollow), "the player's own");
  EXPECT_EQ(disk.AppendFile(link, "a log line\n", util::Links::kRefuse).error().text, "open " + refused);
  // LockFile takes no Links argument: it refuses a link in every case, since it would write a
  // process id into the target.
  auto lock = disk.LockFile(link);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().text, "open " + refused);
  EXPECT_EQ(ReadFileOrDie(target), "the player's own");

  // A write in one step replaces the link itself; a removal removes it.
  ASSERT_TRUE(disk.WriteFileAtomic(link, "mine", 0644));
  EXPECT_EQ(disk.Stat(link, util::Links::kRefuse)->kind, util::FileKind::kFile);
  ASSERT_EQ(symlink(target.c_str(), (dir.path() + "/other").c_str()), 0);
  ASSERT_TRUE(disk.RemoveFile(dir.path() + "/other"));
  EXPECT_EQ(ReadFileOrDie(target), "the player's own");
  EXPECT_EQ(ListDir(dir.path()), "ravo.log");
}

TEST(Disk, NoReadOrWriteWaitsOnAPipeOrGoesPastItsBound) {
  TempDir dir;
  util::FileSystem& disk = util::Disk();
  const std::string pipe = dir.path() + "/ravo.log";
  // Opening a pipe for reading normally blocks until a writer comes, so an implementation that
  // waits would hang here instead of failing.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(disk.ReadFile(pipe, 1024, util::Links::kRefuse).error().text, "read " + pipe + ": not a regular file");
  // (A pipe without a reader cannot even be opened for writing.)
  EXPECT_EQ(disk.AppendFile(pipe, "x\n", util::Links::kRefuse).error().text, "open " + pipe + ": No such device or address");
  EXPECT_EQ(disk.Stat(pipe, util::Links::kRefuse)->kind, util::FileKind::kOther);
  // A device reached through a link is no file either, however long it reads.
  ASSERT_EQ(symlink("/dev/zero", (dir.path() + "/zero").c_str()), 0);
  EXPECT_EQ(disk.ReadFile(dir.path() + "/zero", 1024, util::Links::kFollow).error().text,
            "read " + dir.path() + "/zero: not a regular file");

  const std::string big = dir.path() + "/big.json";
  WriteFileOrDie(big, std::string(100, 'x'));
  // The bound is inclusive: 100 bytes fail against 10 and pass against 100.
  EXPECT_EQ(disk.ReadFile(big, 10, util::Links::kRefuse).error().text, "read " + big + ": larger than 10 bytes");
  EXPECT_EQ(disk.ReadFile(big, 100, util::Links::kRefuse)->size(), 100u);
  EXPECT_EQ(disk.Stat(big, util::Links::kRefuse)->size, 100u);
}

}  // namespace
