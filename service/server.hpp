#pragma once
// The stand-in service: one SQLite database behind one HTTP server.
#include <httplib.h>

#include <memory>
#include <string>

#include "db/database.hpp"
#include "http/http_server.hpp"
#include "settings.hpp"

namespace kovra::service {

class Server {
 public:
  explicit Server(ServiceConfig config);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the configured host and port (0: any free port), and on the IPv4 loopback also the IPv6 one where the
  // machine has it; registers the routes and returns the bound port. Throws PortInUse when another socket listens
  // on either.
  int bind();
  // Serves until stop(); call after bind().
  bool run();
  void stop() {
    http_.stop();
    if (ipv6_) ipv6_->stop();
  }
  bool is_running() const { return http_.is_running(); }

  const std::string& base_url() const { return base_url_; }

 private:
  void register_routes();

  ServiceConfig config_;
  ConnectionPool pool_;
  HttpServer http_{config_.connections};
  // ::1 beside 127.0.0.1: `localhost` resolves to ::1 first on Debian, where another program could answer.
  std::unique_ptr<HttpServer> ipv6_;
  std::string base_url_;
};

}  // namespace kovra::service
