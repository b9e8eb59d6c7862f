#pragma once
// Connections: a thread for each one from its accept (made as needed, up to `workers`), a cap above which a
// connection is refused with 503 before anything of it is read, short waits on silent peers, and a bound on the
// whole time a request's headers may take, so slow clients hold their threads only briefly.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kovra::service {

struct ConnectionLimits {
  std::size_t workers = 512;
  std::size_t max_connections = 496;  // below `workers`, so a connection never waits for a thread
  int keep_alive_seconds = 2;
  int read_timeout_seconds = 5;  // each wait for bytes
  int write_timeout_seconds = 5;
  int header_timeout_seconds = 10;  // the request line and all headers together
};

// Counts the connections accepted and not yet closed.
class ConnectionCount {
 public:
  std::size_t open() const { return open_.load(); }
  std::atomic<std::size_t>& counter() { return open_; }

 private:
  std::atomic<std::size_t> open_{0};
};

// The server's task queue: each accepted connection is counted at once and runs on its own thread, started when
// no idle one is left.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::size_t max_threads, std::shared_ptr<ConnectionCount> count);
  void enqueue(std::function<void()> connection) override;
  void shutdown() override;

 private:
  void work();

  const std::size_t max_threads_;
  const std::shared_ptr<ConnectionCount> count_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> connections_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kovra::service
