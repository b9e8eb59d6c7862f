#include "http/api.hpp"

#include <iostream>
#include <mutex>

#include "auth/sessions.hpp"
#include "http/api_error.hpp"

namespace kovra::service {

RequestContext::RequestContext(const httplib::Request& request, httplib::Response& response, Database& db,
                               const ServiceConfig& config)
    : request(request), response(response), db(db), config(config), now(config.clock()) {}

const json& RequestContext::body() {
  if (!body_) body_ = parse_json_object(request.body);
  return *body_;
}

Api::Api(httplib::Server& server, Database& db, const ServiceConfig& config)
    : server_(server), db_(db), config_(config) {}

void send_json(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& response, int status, const std::string& message) {
  send_json(response, status, json{{"error", message}});
}

httplib::Server::Handler Api::wrap(Handler handler, bool signed_in) {
  // Captures the database and settings, which outlive this registrar.
  return [&db = db_, &config = config_, handler = std::move(handler), signed_in](const httplib::Request& request,
                                                                                httplib::Response& response) {
    try {
      if (!request.is_multipart_form_data() && request.body.size() > config.max_json_body_bytes)
        throw ApiError(Failure::PayloadTooLarge, "Request body too large");
      std::lock_guard lock(db.mutex());
      RequestContext context(request, response, db, config);
      if (signed_in) context.user_id = authenticate(db, request.get_header_value("Authorization"), context.now);
      json body = handler(context);
      send_json(response, 200, body.is_null() ? json::object() : body);
    } catch (const ApiError& error) {
      send_error(response, error.status(), error.what());
    } catch (const std::exception& error) {
      std::cerr << "kovra-service: internal error on " << request.method << ' ' << request.path << ": "
                << error.what() << '\n';
      send_error(response, 500, "Internal server error");
    }
  };
}

}  // namespace kovra::service
