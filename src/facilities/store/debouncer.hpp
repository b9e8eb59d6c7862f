#pragma once
// Runs an action once, a fixed delay after the last of a burst of pokes, on the worker pool.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "shell/worker_pool.hpp"

namespace kovra::facilities::store {

// Time as the debouncer sees it; tests step a manual clock instead of sleeping.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Returns at `deadline`, when `wake` is notified, or spuriously; `lock` is held again on return.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) = 0;
};

Clock& steady_clock();

class Debouncer {
 public:
  Debouncer(shell::WorkerPool& pool, Clock& clock, std::chrono::milliseconds delay, std::function<void()> action);
  // Cancels a pending wait and waits for a running action to finish.
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  // Starts the wait, or restarts it when one is pending.
  void poke();
  // Drops a pending wait; true when one was pending.
  bool cancel();

 private:
  void wait_then_act(std::uint64_t generation);

  shell::WorkerPool& pool_;
  Clock& clock_;
  const std::chrono::milliseconds delay_;
  const std::function<void()> action_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  std::uint64_t generation_ = 0;  // tells a cancelled task from the one started after it
  Clock::time_point deadline_;
  int tasks_in_flight_ = 0;
};

}  // namespace kovra::facilities::store
