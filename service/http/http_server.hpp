#pragma once
// cpp-httplib's server with this service's own connection handling: an exclusive bind, the system's largest
// listen backlog, a refusal over the connection cap before anything is read, and a bound on the whole time a
// request's headers may take (the library bounds each read only, so a header line every few seconds held a
// thread for ever).
#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "http/connection_limits.hpp"

namespace kovra::service {

// Another socket listens on the port; what() is "Port <n> is already in use.".
class PortInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits);

  // Binds host:port (0: any free port) and returns the port. Throws PortInUse, or std::runtime_error.
  int bind_exclusively(const std::string& host, int port);

 private:
  bool process_and_close_socket(socket_t sock) override;
  void refuse(socket_t sock);

  const ConnectionLimits limits_;
  const std::shared_ptr<ConnectionCount> count_ = std::make_shared<ConnectionCount>();
};

}  // namespace kovra::service
