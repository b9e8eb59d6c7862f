#include "http/api.hpp"

#include <iostream>

#include "auth/sessions.hpp"
#include "http/api_error.hpp"

namespace kovra::service {

RequestContext::RequestContext(const httplib::Request& request, const PathCaptures& path, httplib::Response& response,
                               Database& db, const ServiceConfig& config, std::optional<json> parsed,
                               std::exception_ptr parse_failure)
    : request(request),
      response(response),
      db(db),
      config(config),
      now(config.clock()),
      path_(path),
      body_(std::move(parsed)),
      parse_failure_(std::move(parse_failure)) {}

const json& RequestContext::body() {
  if (parse_failure_) std::rethrow_exception(parse_failure_);
  if (!body_) body_ = parse_json_object(request.body);
  return *body_;
}

Api::Api(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config)
    : server_(server), pool_(pool), config_(config) {}

std::string serialise(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

std::shared_ptr<const std::string> Reply::body() const {
  if (text_) return text_;
  return std::make_shared<const std::string>(serialise(value_.is_null() ? json::object() : value_));
}

// Sent through a sized content provider: the library copies no body and compresses none (with a
// client that offers br it would run brotli at its top quality, some 700 ms for a 500-item list).
void send_shared(httplib::Response& response, std::shared_ptr<const std::string> body) {
  const std::size_t size = body->size();
  response.set_content_provider(
      size, "application/json",
      [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
      });
}

void send_json(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(serialise(body), "application/json");
}

void send_error(httplib::Response& response, int status, const std::string& message) {
  send_json(response, status, json{{"error", message}});
}

void Api::add(Register method, std::string_view path, Handler handler, bool signed_in, Prepare prepare,
              ReadBody read_body) {
  RoutePattern route(path);
  const std::string regex = route.regex();
  (server_.*method)(regex,
                    wrap(std::move(route), std::move(handler), signed_in, std::move(prepare), std::move(read_body)));
}

httplib::Server::Handler Api::wrap(RoutePattern route, Handler handler, bool signed_in, Prepare prepare,
                                   ReadBody read_body) {
  // Captures the pool and settings, which outlive this registrar.
  return [&pool = pool_, &config = config_, route = std::move(route), handler = std::move(handler), signed_in,
          prepare = std::move(prepare),
          read_body = std::move(read_body)](const httplib::Request& request, httplib::Response& response) {
    const PathCaptures path(route, request.matches);
    try {
      if (!request.is_multipart_form_data() && request.body.size() > config.max_json_body_bytes)
        throw ApiError(Failure::PayloadTooLarge, "Request body too large");
      // A hostile body costs its sender alone: it is parsed and refused before the write lock.
      std::optional<json> parsed;
      std::exception_ptr parse_failure;
      std::any prepared;
      std::exception_ptr prepare_failure;
      const bool has_json = !request.is_multipart_form_data() && !request.body.empty();
      if (read_body && has_json) {
        if (auto read = read_body(request, path)) {
          parsed = std::move(read->body);
          prepared = std::move(read->prepared);
          prepare_failure = read->failure;
        }
      }
      if (has_json && !parsed) {
        try {
          parsed = parse_json_object(request.body);
        } catch (const ApiError&) {
          parse_failure = std::current_exception();
        }
        if (prepare && parsed) {
          try {
            prepared = prepare(path, *parsed);
          } catch (const ApiError&) {
            prepare_failure = std::current_exception();
          }
        }
      }
      const auto answer = [&](Database& db) {
        RequestContext context(request, path, response, db, config, std::move(parsed), parse_failure);
        context.prepared_value = std::move(prepared);
        context.prepare_failure = prepare_failure;
        if (signed_in) context.user_id = authenticate(db, request.get_header_value("Authorization"), context.now);
        return handler(context);
      };
      std::optional<Reply> reply;
      if (request.method == "GET") {
        Database& db = pool.connection();
        Transaction snapshot(db, Transaction::Kind::Read);
        reply.emplace(answer(db));
      } else {
        WriteTurn turn(pool);
        reply.emplace(answer(turn.db()));
        turn.finish();
      }
      // Serialising a large answer holds no lock.
      response.status = 200;
      send_shared(response, reply->body());
    } catch (const ApiError& error) {
      send_error(response, error.status(), error.what());
    } catch (const std::exception& error) {
      std::cerr << "kovra-service: internal error on " << request.method << ' ' << request.path << ": " << error.what()
                << '\n';
      send_error(response, 500, "Internal server error");
    }
  };
}

}  // namespace kovra::service
