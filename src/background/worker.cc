/*
 * Keeps waiting jobs in a map by id and runs them on one thread, earliest first, with the lock
 * released during a job. Scheduling, waiting for idle and ending share that lock and one condition
 * variable, so every change notifies all waiters.
 */
#include "background/worker.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace background {

namespace {

class Worker final : public Scheduler {
 public:
  Worker() : thread_([this] { run(); }) {}
  // A job already running is finished before the join returns; jobs still waiting are dropped.
  ~Worker() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Schedule(uint64_t id, util::ProgramTime at, std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      jobs_[id] = Job{at, std::move(job)};
      ++changes_;
    }
    changed_.notify_all();
  }

  bool WaitIdle(util::ProgramTime deadline) override {
    std::unique_lock<std::mutex> guard(lock_);
    return util::WaitUntil(changed_, guard, deadline, [this] { return jobs_.empty() && !running_; });
  }

 private:
  struct Job {
    util::ProgramTime at{};
    std::function<void()> run;
  };

  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!ending_) {
      if (jobs_.empty()) {
        changed_.wait(guard);
        continue;
      }
      // Among equal times the lowest id wins, as the map is ordered by id.
      auto next = std::min_element(jobs_.begin(), jobs_.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
      if (util::ProgramTime at = next->second.at; at > util::ProgramNow()) {
        // Until its time, or until the jobs change: a new one may be earlier.
        uint64_t seen = changes_;
        util::WaitUntil(changed_, guard, at, [&] { return ending_ || changes_ != seen; });
        continue;
      }
      uint64_t id = next->first;
      // Taken out of the map before the lock is released, so the job may itself call Schedule,
      // even with its own id; `running_` keeps WaitIdle from seeing idle meanwhile.
      std::function<void()> job = std::move(next->second.run);
      jobs_.erase(next);
      running_ = id;
      guard.unlock();
      job();
      guard.lock();
      running_.reset();
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<uint64_t, Job> jobs_;
  std::optional<uint64_t> running_;
  bool ending_ = false;
  uint64_t changes_ = 0;
  // Declared last: the thread starts in the constructor and uses all the members above.
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Scheduler> NewWorker() { return std::make_unique<Worker>(); }

}  // namespace background
