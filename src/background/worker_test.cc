/*
 * Schedules jobs out of order, one of them replaced, and checks when the worker is idle and what
 * ran.
 */
#include "background/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(Worker, RunsEachJobAtItsTimeOneAtATime) {
  auto worker = background::NewWorker();
  std::mutex lock;
  std::vector<std::string> ran;
  auto job = [&](std::string name) {
    return [&, name] {
      std::lock_guard<std::mutex> guard(lock);
      ran.push_back(name);
    };
  };
  util::ProgramTime now = util::ProgramNow();
  worker->Schedule(1, now + milliseconds(200), job("late"));
  worker->Schedule(2, now + milliseconds(50), job("early"));
  // A job of the same id that still waits is replaced.
  worker->Schedule(3, now + milliseconds(100), job("replaced"));
  worker->Schedule(3, now + milliseconds(150), job("middle"));
  // At 120 ms "early" has run, but "middle" (150) and "late" (200) still wait.
  EXPECT_FALSE(worker->WaitIdle(now + milliseconds(120)));
  ASSERT_TRUE(worker->WaitIdle(now + milliseconds(5000)));
  EXPECT_GE(util::ProgramNow() - now, milliseconds(200));
  // Read without the lock: the worker is idle, so nothing appends any more. "replaced" would have
  // stood second, at 100 ms.
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "middle", "late"}));
}

}  // namespace
