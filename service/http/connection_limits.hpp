#pragma once
// Connections: enough workers that idle keep-alive sockets cannot starve the service, short waits on
// silent peers, and a cap above which a request is refused with 503 instead of queueing.
#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace kovra::service {

struct ConnectionLimits {
  std::size_t workers = 128;
  std::size_t max_connections = 120;  // below `workers`, so a refusal never waits for a worker
  int keep_alive_seconds = 2;
  int read_timeout_seconds = 5;
  int write_timeout_seconds = 5;
};

// Counts the connections being served or waiting for a worker.
class ConnectionCount {
 public:
  std::size_t open() const { return open_.load(); }
  std::atomic<std::size_t>& counter() { return open_; }

 private:
  std::atomic<std::size_t> open_{0};
};

// Workers, timeouts and the count; the server's pre-routing step calls refuse_when_full.
void apply_connection_limits(httplib::Server& server, const ConnectionLimits& limits,
                             std::shared_ptr<ConnectionCount> count);
// True (and the 503 answer written) when more connections are open than the cap allows.
bool refuse_when_full(const ConnectionCount& count, const ConnectionLimits& limits, httplib::Response& response);

}  // namespace kovra::service
