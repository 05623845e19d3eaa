#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "test_support.h"
#include "util/fs.h"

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
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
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
  std::string longer(4096, 'x');
  {
    FileSizeLimit limit(1024);
    auto written = util::WriteFileAtomic(file, longer, 0644);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "write " + file + ": File too large");
  }
  EXPECT_EQ(ReadFileOrDie(file), old);
  EXPECT_EQ(ListDir(dir.path()), "ahri.json");
}

}  // namespace
