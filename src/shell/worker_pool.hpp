#pragma once
// The shell's asynchronous workers: facility commands and timers run here, never on the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kovra::shell {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = std::max(2u, std::thread::hardware_concurrency()));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kovra::shell
