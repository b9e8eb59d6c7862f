#include "facilities/store/debouncer.hpp"

namespace kovra::facilities::store {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) override {
    wake.wait_until(lock, deadline);
  }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

Debouncer::Debouncer(shell::WorkerPool& pool, Clock& clock, std::chrono::milliseconds delay,
                     std::function<void()> action)
    : pool_(pool), clock_(clock), delay_(delay), action_(std::move(action)) {}

Debouncer::~Debouncer() {
  std::unique_lock lock(mutex_);
  pending_ = false;
  wake_.notify_all();
  wake_.wait(lock, [this] { return tasks_in_flight_ == 0; });
}

void Debouncer::poke() {
  std::lock_guard lock(mutex_);
  deadline_ = clock_.now() + delay_;
  if (pending_) return;  // the waiting task picks up the later deadline
  pending_ = true;
  ++tasks_in_flight_;
  pool_.post([this, generation = ++generation_] { wait_then_act(generation); });
}

bool Debouncer::cancel() {
  std::lock_guard lock(mutex_);
  bool was_pending = pending_;
  pending_ = false;
  wake_.notify_all();
  return was_pending;
}

void Debouncer::wait_then_act(std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  auto mine = [&] { return pending_ && generation_ == generation; };
  while (mine() && clock_.now() < deadline_) clock_.wait_until(lock, wake_, deadline_);
  if (mine()) {
    pending_ = false;  // a poke during the action starts a new wait
    lock.unlock();
    action_();
    lock.lock();
  }
  --tasks_in_flight_;
  wake_.notify_all();
}

}  // namespace kovra::facilities::store
