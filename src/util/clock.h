// The program's clock. Every wait of the program goes through Sleep, so that a
// test build can run the same code with shorter waits: built with
// RAVO_TEST_CLOCK, the environment variable RAVO_TIME_SCALE (a factor such as
// 0.05) scales every wait. The build a player runs has no such knob.
#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace util {

void Sleep(std::chrono::milliseconds duration);

// Monotonic time, for measuring how long something ran.
std::chrono::steady_clock::time_point Now();

// How much of the program's time has passed since `start` (a time from Now):
// real time in the build a player runs, real time over the scale in a test build.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start);

// The program's time since the process started: real time in the build a
// player runs, real time over the scale in a test build. The program's due
// times and deadlines are in it.
using ProgramTime = std::chrono::milliseconds;
ProgramTime ProgramNow();

// Waits on `changed`, with `lock` held, until `done()` or until the program's
// time `until` has come; returns done().
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, ProgramTime until,
               const std::function<bool()>& done);

// Waits on `changed`, with `lock` held, until `done()` or until `within` of
// real time has passed, in every build: for a wait on another thread's
// request to a peer, whose deadline is real time (a test build shortens the
// program's waits, not a peer's answers). Returns done().
bool WaitWithinRealTime(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds within, const std::function<bool()>& done);

// A sleep in the program's time that another thread can end early.
class Waker {
 public:
  // Sleeps `duration`, or until Wake; a Wake that came since the last sleep
  // ends the next one at once. True when a Wake ended it.
  bool Sleep(std::chrono::milliseconds duration);
  void Wake();

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool wake_ = false;
};

// `when` in local time, as std::strftime writes it with `format`.
std::string LocalTime(std::time_t when, const char* format);

// The local date and time as "2006/01/02 15:04:05".
std::string LocalTimestamp();

// The factor applied to every wait: 1 except in a test build.
double TimeScale();

// The real time that `duration` of the program's time takes.
std::chrono::milliseconds RealTimeOf(std::chrono::milliseconds duration);

}  // namespace util
