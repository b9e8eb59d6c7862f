#pragma once
// cpp-httplib's server with this service's own connection handling: an exclusive bind, the system's largest
// listen backlog, over the connection cap the slowest connection cut or the new one refused before anything is
// read, and bounds on the whole time a request's headers and body may take (the library bounds each read only,
// so a header line or a body byte every few seconds held a thread for ever).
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

// The address does not exist on this machine (for example ::1 where IPv6 is off).
class AddressMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits);
  // Accepts on another address for `primary`: its connections are served with `primary`'s routes, counted against
  // its cap and listed in its roster.
  explicit HttpServer(HttpServer& primary);

  // Binds host:port (0: any free port) and returns the port. Throws PortInUse, AddressMissing, or
  // std::runtime_error.
  int bind_exclusively(const std::string& host, int port);

 private:
  HttpServer(ConnectionLimits limits, std::shared_ptr<ConnectionCount> count, HttpServer* primary);
  bool process_and_close_socket(socket_t sock) override;
  void refuse(socket_t sock);

  const ConnectionLimits limits_;
  const std::shared_ptr<ConnectionCount> count_;
  ConnectionRoster roster_;
  HttpServer* const primary_ = nullptr;
};

}  // namespace kovra::service
