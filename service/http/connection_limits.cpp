#include "http/connection_limits.hpp"

#include "http/api.hpp"

namespace kovra::service {
namespace {

class CountingPool final : public httplib::TaskQueue {
 public:
  CountingPool(std::size_t workers, std::shared_ptr<ConnectionCount> count)
      : pool_(workers), count_(std::move(count)) {}

  void enqueue(std::function<void()> connection) override {
    ++count_->counter();
    pool_.enqueue([connection = std::move(connection), count = count_] {
      connection();
      --count->counter();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::shared_ptr<ConnectionCount> count_;
};

}  // namespace

void apply_connection_limits(httplib::Server& server, const ConnectionLimits& limits,
                             std::shared_ptr<ConnectionCount> count) {
  server.new_task_queue = [workers = limits.workers, count] { return new CountingPool(workers, count); };
  server.set_keep_alive_timeout(limits.keep_alive_seconds);
  server.set_read_timeout(limits.read_timeout_seconds, 0);
  server.set_write_timeout(limits.write_timeout_seconds, 0);
}

bool refuse_when_full(const ConnectionCount& count, const ConnectionLimits& limits, httplib::Response& response) {
  if (count.open() <= limits.max_connections) return false;
  response.set_header("Connection", "close");
  send_error(response, 503, "Too many connections");
  return true;
}

}  // namespace kovra::service
