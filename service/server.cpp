#include "server.hpp"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "clock.hpp"
#include "db/schema.hpp"
#include "google/accounts.hpp"
#include "http/api.hpp"
#include "http/cors.hpp"
#include "routes/routes.hpp"

namespace kovra::service {
namespace {

// Multipart overhead on top of the largest file.
constexpr std::size_t kFormOverheadBytes = 1024 * 1024;

std::string default_error_text(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "Request body too large";
    case 414:
      return "Request URI too long";
    default:
      return "Request failed";
  }
}

}  // namespace

Server::Server(ServiceConfig config) : config_(std::move(config)), pool_(config_.database) {
  if (!config_.clock) config_.clock = system_clock();
  Database& db = pool_.connection();
  create_schema(db);
  for (const auto& path : config_.google_accounts) register_google_account_file(db, path);
}

int Server::bind() {
  // Headers and body go out in separate writes; without this a small answer
  // waits out the peer's delayed acknowledgement. Set on the listening socket,
  // which passes it on to every accepted one.
  http_.set_tcp_nodelay(true);
  const int port = http_.bind_exclusively(config_.host, config_.port);
  if (config_.host == "127.0.0.1") {
    auto ipv6 = std::make_unique<HttpServer>(http_);
    ipv6->set_tcp_nodelay(true);
    try {
      ipv6->bind_exclusively("::1", port);
      ipv6_ = std::move(ipv6);
    } catch (const AddressMissing&) {
      // No IPv6 loopback: `localhost` cannot lead there either.
    }
  }
  base_url_ = config_.public_base_url.empty() ? "http://localhost:" + std::to_string(port) : config_.public_base_url;
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  register_routes();
  return port;
}

bool Server::run() {
  std::thread ipv6;
  if (ipv6_) {
    ipv6 = std::thread([this] { ipv6_->listen_after_bind(); });
    // stop() ends only a listener that runs; once the main one runs, both do.
    while (!ipv6_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool served = http_.listen_after_bind();
  if (ipv6_) {
    ipv6_->stop();
    ipv6.join();
  }
  return served;
}

void Server::register_routes() {
  http_.set_payload_max_length(config_.max_upload_bytes + kFormOverheadBytes);
  http_.set_pre_routing_handler(
      [](const httplib::Request& request, httplib::Response& response) { return answer_cors(request, response); });
  http_.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    add_cors_headers(request, response);
    if (response.body.empty()) send_error(response, response.status, default_error_text(response.status));
  });
  http_.set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
    std::cerr << "kovra-service: unhandled failure on " << request.method << ' ' << request.path << '\n';
    send_error(response, 500, "Internal server error");
  });

  add_sign_in_routes(http_, pool_, config_);
  add_google_routes(http_, pool_, config_, base_url_ + "/google/token");

  Api api(http_, pool_, config_);
  add_auth_routes(api);
  add_me_routes(api);
  add_device_routes(api);
  add_project_routes(api);
  add_config_routes(api);
  add_file_routes(api);
  add_rotation_routes(api);
  add_secret_manager_routes(api);
  add_team_routes(api);
  add_organization_routes(api);
  add_admin_routes(api);
}

}  // namespace kovra::service
