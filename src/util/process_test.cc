/*
 * Tests against real child processes; bash and perl must be on the search path. The first runs a
 * table of commands, each with the output or the error it must give. The second starts a perl
 * child with a marker among its arguments, polls the listing until the marker shows, then ends the
 * child and checks that it is gone.
 */
#include "util/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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
    // An empty `error` marks a case that must succeed. For the others `output` is not compared.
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
  // The marker must be on no other process's command line, since the listing is compared whole
  // below.
  std::string marker = "ravo-list-marker-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       std::to_string(reinterpret_cast<uintptr_t>(&marker));
  // The child lives until its standard input closes, so the test waits for
  // nothing but the listing. It starts no process of its own.
  int toChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    close(toChild[0]);
    // With its own copy of the write end open, the child would never see its input end, and
    // waitpid would hang.
    close(toChild[1]);
    execlp("perl", "perl", "-e", "<STDIN>", marker.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  close(toChild[0]);
  std::string listing;
  // The marker shows only once the child has gone from fork through exec: up to 500 tries, 10 ms
  // apart.
  for (int i = 0; i < 500 && listing.empty(); ++i) {
    auto found = util::ListCommandLines(marker);
    ASSERT_TRUE(found) << found.error().text;
    listing = *found;
    if (listing.empty()) std::this_thread::sleep_for(10ms);
  }
  close(toChild[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(listing, "perl -e <STDIN> " + marker + "\n");
  auto none = util::ListCommandLines(marker);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

}  // namespace
