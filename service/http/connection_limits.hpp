#pragma once
// Connections: a thread for each one from its accept (made as needed, up to `workers`), a cap above which the
// slowest connection is cut or, when none is slow, the new one refused with 503 before anything of it is read,
// short waits on silent peers, and bounds on the whole time a request's headers and body may take, so slow
// clients hold their threads only briefly.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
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
  // A body may take this long plus its size at the minimum rate: 1 MiB on a 32 kbit/s link still arrives.
  int body_grace_seconds = 10;
  std::size_t min_body_bytes_per_second = 4 * 1024;
  // Over the cap, the connection whose request (or idle wait) began longest ago makes room, once it is older
  // than this; a prompt request is long answered by then.
  int cut_after_ms = 1000;
};

// The open connections by when their current request (or idle wait) began, so that over the cap the one that has
// taken longest is cut first: slow clients cannot hold every place that prompt ones need.
class ConnectionRoster {
 public:
  using Clock = std::chrono::steady_clock;

  void begin(int sock, std::atomic<bool>* cut, Clock::time_point since);
  void end(int sock);
  // Marks the oldest connection older than `age` as cut and shuts its reading side, which wakes its waits.
  // False when there is none.
  bool cut_oldest(std::chrono::milliseconds age);

 private:
  struct Entry {
    std::atomic<bool>* cut;
    Clock::time_point since;
  };
  std::mutex mutex_;
  std::map<int, Entry> open_;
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
