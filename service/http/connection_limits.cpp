#include "http/connection_limits.hpp"

#include <sys/socket.h>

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

void ConnectionRoster::begin(int sock, std::atomic<bool>* cut, Clock::time_point since) {
  std::lock_guard lock(mutex_);
  open_.insert_or_assign(sock, Entry{cut, since});
}

void ConnectionRoster::end(int sock) {
  std::lock_guard lock(mutex_);
  open_.erase(sock);
}

bool ConnectionRoster::cut_oldest(std::chrono::milliseconds age) {
  std::lock_guard lock(mutex_);
  auto oldest = open_.end();
  for (auto entry = open_.begin(); entry != open_.end(); ++entry)
    if (oldest == open_.end() || entry->second.since < oldest->second.since) oldest = entry;
  if (oldest == open_.end() || Clock::now() - oldest->second.since < age) return false;
  oldest->second.cut->store(true);
  // Only the reading side: an answer being written still goes out. The socket is still open, since its owner
  // leaves the roster before closing it.
  ::shutdown(oldest->first, SHUT_RD);
  open_.erase(oldest);
  return true;
}

}  // namespace kovra::service
