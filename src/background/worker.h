// Work that is to happen later, each job at its time, one at a time: the
// watcher's after-game reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "util/clock.h"

namespace background {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Runs `job` at `at`, as the job `id`: a job of that id that still waits
  // is replaced (one that runs already goes on, and this one follows it).
  virtual void Schedule(uint64_t id, util::ProgramTime at, std::function<void()> job) = 0;
  // Waits until no job waits or runs, but not past `deadline`; true when
  // none does.
  virtual bool WaitIdle(util::ProgramTime deadline) = 0;
};

// One thread of its own, which is ended and joined when the worker goes.
std::unique_ptr<Scheduler> NewWorker();

}  // namespace background
