#include "http/connection_limits.hpp"

namespace kovra::service {

ConnectionThreads::ConnectionThreads(std::size_t max_threads, std::shared_ptr<ConnectionCount> count)
    : max_threads_(max_threads), count_(std::move(count)) {}

void ConnectionThreads::enqueue(std::function<void()> connection) {
  ++count_->counter();
  std::lock_guard lock(mutex_);
  connections_.push_back(std::move(connection));
  if (connections_.size() > idle_ && threads_.size() < max_threads_)
    threads_.emplace_back([this] { work(); });
  else
    wake_.notify_one();
}

void ConnectionThreads::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();  // enqueue is never called once the accept loop has ended
}

void ConnectionThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !connections_.empty(); });
    --idle_;
    if (connections_.empty()) return;  // stopping, nothing left
    auto connection = std::move(connections_.front());
    connections_.pop_front();
    lock.unlock();
    connection();
    --count_->counter();
    lock.lock();
  }
}

}  // namespace kovra::service
