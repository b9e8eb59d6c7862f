#include "http/cors.hpp"

#include <array>
#include <string_view>

namespace kovra::service {
namespace {

constexpr std::array<std::string_view, 2> kAllowedOrigins = {"kovra://localhost", "http://localhost:1420"};

bool allowed(const std::string& origin) {
  for (auto candidate : kAllowedOrigins)
    if (origin == candidate) return true;
  return false;
}

}  // namespace

void add_cors_headers(const httplib::Request& request, httplib::Response& response) {
  if (!request.has_header("Origin") || response.has_header("Vary")) return;
  response.set_header("Vary", "Origin");
  const std::string origin = request.get_header_value("Origin");
  if (!allowed(origin)) return;
  response.set_header("Access-Control-Allow-Origin", origin);
  response.set_header("Access-Control-Expose-Headers", "X-Master-Key-Version");
}

httplib::Server::HandlerResponse answer_cors(const httplib::Request& request, httplib::Response& response) {
  {
    add_cors_headers(request, response);
    if (request.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    if (allowed(request.get_header_value("Origin"))) {
      response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
      response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
      response.set_header("Access-Control-Max-Age", "600");
      response.status = 204;
    } else {
      response.status = 403;
    }
    return httplib::Server::HandlerResponse::Handled;
  }
}

}  // namespace kovra::service
