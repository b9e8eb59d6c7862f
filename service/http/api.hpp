#pragma once
// The JSON API edge: every handler returns a JSON body; ApiError and malformed
// input become {"error": text} with the status of the error table.
#include <httplib.h>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config.hpp"
#include "db/database.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

class RequestContext {
 public:
  // `parsed`: the body, or the failure to parse it, worked out before any lock was taken.
  RequestContext(const httplib::Request& request, httplib::Response& response, Database& db,
                 const ServiceConfig& config, std::optional<json> parsed = std::nullopt,
                 std::exception_ptr parse_failure = nullptr);

  const httplib::Request& request;
  httplib::Response& response;
  Database& db;
  const ServiceConfig& config;
  const std::int64_t now;
  // Set for routes that need a signed-in user.
  std::string user_id;

  // The body as a JSON object; 400 when it is anything else.
  const json& body();
  std::string param(std::size_t index) const { return request.matches[index].str(); }

  // What the route's Prepare step made of the body; its failure is thrown here, where the
  // handler would have met it.
  template <class T>
  const T& prepared() const {
    if (prepare_failure) std::rethrow_exception(prepare_failure);
    return std::any_cast<const T&>(prepared_value);
  }
  std::any prepared_value;
  std::exception_ptr prepare_failure;

 private:
  std::optional<json> body_;
  std::exception_ptr parse_failure_;
};

// A handler's answer: a JSON value, or JSON text already serialised (shared, so that a cached
// answer is sent from the cache's own buffer).
class Reply {
 public:
  Reply(json value) : value_(std::move(value)) {}
  static Reply serialised(std::shared_ptr<const std::string> text) {
    Reply reply{json()};
    reply.text_ = std::move(text);
    return reply;
  }
  // The body to send; a null value becomes {}.
  std::shared_ptr<const std::string> body() const;

 private:
  json value_;
  std::shared_ptr<const std::string> text_;
};

using Handler = std::function<Reply(RequestContext&)>;
// A write route's work on its body that needs no database (checks, conversions, hashes): done
// before the write lock is taken, so that writers do not queue behind each other's parsing.
using Prepare = std::function<std::any(const httplib::Request&, const json& body)>;

class Api {
 public:
  Api(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config);

  void get(const std::string& pattern, Handler handler) { server_.Get(pattern, wrap(std::move(handler), true)); }
  void post(const std::string& pattern, Handler handler) { server_.Post(pattern, wrap(std::move(handler), true)); }
  void put(const std::string& pattern, Handler handler) { server_.Put(pattern, wrap(std::move(handler), true)); }
  void put(const std::string& pattern, Prepare prepare, Handler handler) {
    server_.Put(pattern, wrap(std::move(handler), true, std::move(prepare)));
  }
  void del(const std::string& pattern, Handler handler) { server_.Delete(pattern, wrap(std::move(handler), true)); }
  // No bearer token needed.
  void public_post(const std::string& pattern, Handler handler) {
    server_.Post(pattern, wrap(std::move(handler), false));
  }

 private:
  httplib::Server::Handler wrap(Handler handler, bool signed_in, Prepare prepare = nullptr);

  httplib::Server& server_;
  ConnectionPool& pool_;
  const ServiceConfig& config_;
};

std::string serialise(const json& body);
void send_json(httplib::Response& response, int status, const json& body);
void send_error(httplib::Response& response, int status, const std::string& message);

}  // namespace kovra::service
