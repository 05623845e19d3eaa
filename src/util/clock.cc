/*
 * Keeps the program's time, which is real steady time divided by TimeScale, and multiplies by the
 * same factor wherever a thread has to wait. At a scale of 0.05 a Sleep of 100 ms takes 5 ms and
 * counts as 100 in Since. WaitWithinRealTime leaves the factor out.
 */
#include "util/clock.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace util {

double TimeScale() {
#ifdef RAVO_TEST_CLOCK
  // Read once, at the first call. Text that is no number, zero or a negative value gives 1, so the
  // divisions by the scale stay valid.
  static const double scale = [] {
    const char* text = std::getenv("RAVO_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : 1.0;
  }();
  return scale;
#else
  return 1.0;
#endif
}

void Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(static_cast<double>(duration.count()) * TimeScale()));
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
  auto real = std::chrono::duration<double, std::milli>(Now() - start).count();
  return std::chrono::milliseconds(static_cast<int64_t>(real / TimeScale()));
}

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

namespace {
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();
}  // namespace

ProgramTime ProgramNow() { return Since(kStarted); }

bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, ProgramTime until,
               const std::function<bool()>& done) {
  // Negative when `until` has passed; the wait then checks done() and returns its result without
  // blocking.
  auto left = std::chrono::duration<double, std::milli>(static_cast<double>((until - ProgramNow()).count()) *
                                                        TimeScale());
  auto deadline = Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
  return changed.wait_until(lock, deadline, done);
}

bool WaitWithinRealTime(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds within, const std::function<bool()>& done) {
  return changed.wait_for(lock, within, done);
}

std::chrono::milliseconds RealTimeOf(std::chrono::milliseconds duration) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(duration.count()) * TimeScale()));
}

bool Waker::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> guard(lock_);
  bool woken = WaitUntil(woken_, guard, ProgramNow() + duration, [this] { return wake_; });
  // Uses up the Wake, so several that came before one sleep end only that one.
  wake_ = false;
  return woken;
}

void Waker::Wake() {
  {
    // Set under the lock, or a Wake between the sleeper's check and its wait would be lost.
    std::lock_guard<std::mutex> guard(lock_);
    wake_ = true;
  }
  woken_.notify_all();
}

std::string LocalTime(std::time_t when, const char* format) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char text[64];
  // strftime returns 0 when the result does not fit into 64 bytes with its ending null, which
  // gives an empty string.
  size_t size = std::strftime(text, sizeof text, format, &local);
  return std::string(text, size);
}

std::string LocalTimestamp() { return LocalTime(std::time(nullptr), "%Y/%m/%d %H:%M:%S"); }

}  // namespace util
