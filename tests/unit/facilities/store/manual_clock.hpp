#pragma once
// A clock that moves only when the test says so, and helpers to wait for the worker pool.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "facilities/store/debouncer.hpp"

namespace kovra::testing {

class ManualClock final : public facilities::store::Clock {
 public:
  time_point now() const override { return time_point(std::chrono::nanoseconds(now_.load())); }
  // Polls so that a waiting task notices when advance() moves the time.
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point) override {
    wake.wait_for(lock, std::chrono::milliseconds(1));
  }
  void advance(std::chrono::milliseconds by) { now_ += std::chrono::nanoseconds(by).count(); }

 private:
  std::atomic<std::int64_t> now_{1'000'000'000};
};

// Gives tasks on the pool a chance to run before checking that nothing happened.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

inline bool eventually(const std::function<bool()>& condition) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    if (condition()) return true;
  return condition();
}

}  // namespace kovra::testing
