// The program's clock. Every wait of the program goes through Sleep, so that a
// test build can run the same code with shorter waits: built with
// RAVO_TEST_CLOCK, the environment variable RAVO_TIME_SCALE (a factor such as
// 0.05) scales every wait. The build a player runs has no such knob.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace util {

void Sleep(std::chrono::milliseconds duration);

// Monotonic time, for measuring how long something ran.
std::chrono::steady_clock::time_point Now();

// How much of the program's time has passed since `start` (a time from Now):
// real time in the build a player runs, real time over the scale in a test build.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start);

// `when` in local time, as std::strftime writes it with `format`.
std::string LocalTime(std::time_t when, const char* format);

// The factor applied to every wait: 1 except in a test build.
double TimeScale();

}  // namespace util
