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
#include <string_view>

#include "db/database.hpp"
#include "http/json_fields.hpp"
#include "http/route_pattern.hpp"
#include "settings.hpp"

namespace kovra::service {

class RequestContext {
 public:
  // `parsed`: the body, or the failure to parse it, worked out before any lock was taken.
  RequestContext(const httplib::Request& request, const PathCaptures& path, httplib::Response& response, Database& db,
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
  // What the route's capture `name` matched ("project" in "/projects/{project}").
  std::string capture(std::string_view name) const { return path_.capture(name); }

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
  const PathCaptures& path_;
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
using Prepare = std::function<std::any(const PathCaptures& path, const json& body)>;
// A route's own reading of a large body, in place of the general parse and its Prepare step: the body
// as the handler reads it, and what Prepare would have made of it (or its failure). Nothing when the
// general path is to read this body.
struct PreparedBody {
  json body;
  std::any prepared;
  std::exception_ptr failure;
};
using ReadBody = std::function<std::optional<PreparedBody>(const httplib::Request&, const PathCaptures& path)>;

class Api {
 public:
  Api(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config);

  // Paths name their captures: "/projects/{project}/files/{file}" (see RoutePattern).
  void get(std::string_view path, Handler handler) { add(&httplib::Server::Get, path, std::move(handler), true); }
  void post(std::string_view path, Handler handler) { add(&httplib::Server::Post, path, std::move(handler), true); }
  void put(std::string_view path, Handler handler) { add(&httplib::Server::Put, path, std::move(handler), true); }
  void put(std::string_view path, ReadBody read_body, Prepare prepare, Handler handler) {
    add(&httplib::Server::Put, path, std::move(handler), true, std::move(prepare), std::move(read_body));
  }
  void del(std::string_view path, Handler handler) { add(&httplib::Server::Delete, path, std::move(handler), true); }
  // No bearer token needed.
  void public_post(std::string_view path, Handler handler) {
    add(&httplib::Server::Post, path, std::move(handler), false);
  }

 private:
  using Register = httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
  void add(Register method, std::string_view path, Handler handler, bool signed_in, Prepare prepare = nullptr,
           ReadBody read_body = nullptr);
  httplib::Server::Handler wrap(RoutePattern route, Handler handler, bool signed_in, Prepare prepare,
                                ReadBody read_body);

  httplib::Server& server_;
  ConnectionPool& pool_;
  const ServiceConfig& config_;
};

std::string serialise(const json& body);
void send_json(httplib::Response& response, int status, const json& body);
void send_error(httplib::Response& response, int status, const std::string& message);

}  // namespace kovra::service
