// The Google stand-in: the token endpoint and the Secret Manager calls.
#include <charconv>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "google/jwt.hpp"
#include "http/api.hpp"
#include "http/route_pattern.hpp"
#include "routes/routes.hpp"

namespace kovra::service {
namespace {

// Only this grant type is accepted at the token endpoint; any other grant_type value is refused
// with unsupported_grant_type.
constexpr const char* kJwtBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";
// Seconds an assertion's iat may lie in the future, to allow for clock drift between caller and
// service.
constexpr std::int64_t kClockSkewSeconds = 60;
constexpr std::int64_t kMaxAssertionSeconds = 3600;
// An assertion issued longer ago than it may live is stale whatever its exp says.
constexpr std::int64_t kOldestIssueSeconds = kMaxAssertionSeconds;

// Google's own error shapes, so the client shows what Google would say.
struct OAuthError {
  // Sent as the error field of a 400 reply by the token route; the description becomes
  // error_description.
  const char* code;
  std::string description;
};

struct GoogleApiError {
  // HTTP status of the reply. In add_google_api, name fills the error's status field and message
  // fills its message field.
  int status;
  const char* name;
  std::string message;
};

// Reads a claim that must be a JSON integer. Unsigned values above the int64 maximum are refused
// rather than wrapped by get<std::int64_t>.
std::int64_t integer_claim(const json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number_integer()) throw OAuthError{"invalid_grant", std::string("Missing ") + name};
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    throw OAuthError{"invalid_grant", std::string("Invalid ") + name};
  return it->get<std::int64_t>();
}

// A whole decimal number of at most 18 digits: adding a page to it cannot overflow.
std::optional<std::int64_t> small_decimal(const std::string& text) {
  // std::from_chars accepts a leading minus, so negative numbers pass here and are judged by the
  // caller. The whole text must be consumed, so "12a" is refused.
  std::int64_t value = 0;
  // At most 18 digits keeps the value under 10^18, so adding a page of at most 25000 stays far
  // inside int64.
  if (text.empty() || text.size() > 18) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

json issue_token(Database& db, const ServiceConfig& config, const std::string& token_url,
                 const httplib::Request& request) {
  // Checks run from request shape to identity to claims. The signature is verified against the
  // issuer's stored key before aud, scope or times are examined.
  if (request.get_param_value("grant_type") != kJwtBearerGrant)
    throw OAuthError{"unsupported_grant_type", "Invalid grant_type"};
  auto parts = parse_jwt(request.get_param_value("assertion"));
  if (!parts) throw OAuthError{"invalid_grant", "Invalid JWT: malformed token"};
  if (parts->header.value("alg", "") != "RS256") throw OAuthError{"invalid_grant", "Invalid JWT: alg must be RS256"};
  const json& claims = parts->claims;
  if (!claims.contains("iss") || !claims["iss"].is_string()) throw OAuthError{"invalid_grant", "Missing iss"};
  const std::string issuer = claims["iss"].get<std::string>();
  // The iss claim names the service account; an unknown issuer fails before any signature work.
  auto account = db.query("SELECT public_key_pem FROM google_accounts WHERE client_email = ?", issuer);
  if (!account.step()) throw OAuthError{"invalid_grant", "Invalid JWT: unknown service account"};
  if (!rs256_signature_valid(account.text(0), *parts)) throw OAuthError{"invalid_grant", "Invalid JWT Signature."};
  if (!claims.contains("aud") || claims["aud"] != token_url)
    throw OAuthError{"invalid_grant", "Invalid JWT: aud must be " + token_url};
  if (!claims.contains("scope") || !claims["scope"].is_string() || claims["scope"].get<std::string>().empty())
    throw OAuthError{"invalid_scope", "Missing scope"};
  // config.clock() gives milliseconds, so dividing by 1000 puts now in the seconds that iat and
  // exp use.
  const std::int64_t now = config.clock() / 1000;
  const std::int64_t issued = integer_claim(claims, "iat");
  // Example with now = 10000: iat must lie in 6400..10060, exp must exceed 10000, and exp - iat
  // may be at most 3600. So iat 9990 with exp 13590 passes, while exp 13600 fails.
  const std::int64_t expires = integer_claim(claims, "exp");
  // iat is bounded first, so that exp - iat below cannot overflow.
  if (issued > now + kClockSkewSeconds || issued < now - kOldestIssueSeconds || expires <= now ||
      expires - issued > kMaxAssertionSeconds)
    throw OAuthError{"invalid_grant", "Invalid JWT: Token must be a short-lived token and in a reasonable timeframe"};
  // Only the token's SHA-256 hash is stored; the plain token appears only in this reply.
  std::string token = new_secret_token();
  // Each issue first purges expired tokens, so expired rows stay in the table only until the next
  // token request.
  db.run("DELETE FROM google_tokens WHERE expires_at <= ?", config.clock());
  db.run("INSERT INTO google_tokens (token_hash, client_email, expires_at) VALUES (?, ?, ?)", sha256_hex(token), issuer,
         config.clock() + config.google_token_seconds * 1000);
  return {{"access_token", token}, {"expires_in", config.google_token_seconds}, {"token_type", "Bearer"}};
}

// The bearer must be a live token of an account of this Google project.
void require_google_access(Database& db, const ServiceConfig& config, const httplib::Request& request,
                           const std::string& project) {
  const std::string header = request.get_header_value("Authorization");
  // The header must start with exactly "Bearer ". Those seven characters are cut off and the rest
  // is hashed to find the stored token.
  if (header.rfind("Bearer ", 0) != 0)
    throw GoogleApiError{401, "UNAUTHENTICATED", "Request is missing required authentication credential."};
  auto row = db.query(
      "SELECT a.project_id, t.expires_at FROM google_tokens t JOIN google_accounts a ON a.client_email = "
      "t.client_email WHERE t.token_hash = ?",
      sha256_hex(header.substr(7)));
  // An unknown token and an expired one get the same 401. A token whose expires_at equals the
  // clock already counts as expired.
  if (!row.step() || row.integer(1) <= config.clock())
    throw GoogleApiError{401, "UNAUTHENTICATED", "Request had invalid authentication credentials."};
  // A live token whose account belongs to another project gets 403 rather than 401.
  if (row.text(0) != project) throw GoogleApiError{403, "PERMISSION_DENIED", "Permission denied on project " + project};
}

json list_secrets(Database& db, const httplib::Request& request, const std::string& project) {
  // pageSize defaults to 25 and may not exceed 25000. pageToken is the decimal offset into the
  // secrets ordered by id.
  constexpr std::int64_t kDefaultPage = 25, kMaxPage = 25000;
  std::int64_t page_size = kDefaultPage, offset = 0;
  const auto invalid = [] { return GoogleApiError{400, "INVALID_ARGUMENT", "Invalid pageSize or pageToken"}; };
  if (request.has_param("pageSize")) {
    auto size = small_decimal(request.get_param_value("pageSize"));
    if (!size) throw invalid();
    page_size = *size;
  }
  if (request.has_param("pageToken") && !request.get_param_value("pageToken").empty()) {
    auto token = small_decimal(request.get_param_value("pageToken"));
    if (!token) throw invalid();
    offset = *token;
  }
  // A zero or negative pageSize falls back to the default, while a negative offset is refused.
  if (page_size <= 0) page_size = kDefaultPage;
  if (page_size > kMaxPage || offset < 0) throw invalid();

  // Secrets exist only as their versions, so counting distinct secret ids gives the total, and
  // each secret's createTime is the creation time of its oldest version.
  auto count = db.query("SELECT COUNT(DISTINCT secret_id) FROM google_secret_versions WHERE project_id = ?", project);
  count.step();
  const std::int64_t total = count.integer(0);
  json secrets = json::array();
  for (auto rows = db.query(
           "SELECT secret_id, MIN(created_at) FROM google_secret_versions WHERE project_id = ? GROUP BY secret_id "
           "ORDER BY secret_id LIMIT ? OFFSET ?",
           project, page_size, offset);
       rows.step();)
    secrets.push_back({{"name", "projects/" + project + "/secrets/" + rows.text(0)},
                       {"createTime", iso_time(rows.integer(1))},
                       {"replication", {{"automatic", json::object()}}}});
  // Like Google, an empty page has no `secrets` and the last page no `nextPageToken`.
  json answer{{"totalSize", total}};
  if (!secrets.empty()) answer["secrets"] = std::move(secrets);
  // Example with total 60 and pageSize 25: offset 0 gives token "25", offset 25 gives "50", and
  // offset 50 gives none, since 75 is not below 60.
  if (offset + page_size < total) answer["nextPageToken"] = std::to_string(offset + page_size);
  return answer;
}

json access_version(Database& db, const std::string& project, const std::string& secret, const std::string& version) {
  std::optional<Statement> row;
  if (version == "latest") {
    // Like Google's alias, "latest" is the newest version whatever its state.
    row.emplace(
        db.query("SELECT version, data, state FROM google_secret_versions WHERE project_id = ? AND secret_id = ? "
                 "ORDER BY version DESC LIMIT 1",
                 project, secret));
  } else {
    std::int64_t number = 0;
    try {
      std::size_t used = 0;
      // std::stoll skips leading space and takes a sign, but the used count must cover all the
      // text, so "3x" is refused. Non-numbers and out-of-range values land in the catch as
      // INVALID_ARGUMENT.
      number = std::stoll(version, &used);
      if (used != version.size()) throw std::invalid_argument(version);
    } catch (const std::exception&) {
      throw GoogleApiError{400, "INVALID_ARGUMENT", "Invalid version " + version};
    }
    row.emplace(
        db.query("SELECT version, data, state FROM google_secret_versions WHERE project_id = ? AND secret_id = ? "
                 "AND version = ?",
                 project, secret, number));
  }
  // No row means no such version, or for latest no versions at all; both give the same 404.
  if (!row->step())
    throw GoogleApiError{404, "NOT_FOUND",
                         "Secret [projects/" + project + "/secrets/" + secret + "] not found or has no versions."};
  const std::string name =
      "projects/" + project + "/secrets/" + secret + "/versions/" + std::to_string(row->integer(0));
  const std::string state = row->text(2);
  // Any state other than ENABLED is refused with FAILED_PRECONDITION. The message names the stored
  // state and the version's number, even when latest was asked for.
  if (state != "ENABLED")
    throw GoogleApiError{400, "FAILED_PRECONDITION", "Secret Version [" + name + "] is in " + state + " state."};
  return {{"name", name}, {"payload", {{"data", base64_encode(row->blob(1))}}}};
}

// Before any lock or connection is taken, so a held-back answer keeps nothing else waiting.
void hold_back(const ServiceConfig& config) {
  if (config.google_answer_delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(config.google_answer_delay_ms));
}

// A Secret Manager read of the Google project the path names as {project}.
template <class Body>
void add_google_api(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config, std::string_view path,
                    Body body) {
  RoutePattern route(path);
  const std::string regex = route.regex();
  // pool and config are captured by reference and must outlive the server. The route pattern is
  // moved in and the body is copied.
  server.Get(regex, [&pool, &config, route = std::move(route), body](const httplib::Request& request,
                                                                     httplib::Response& response) {
    hold_back(config);
    const PathCaptures captures(route, request.matches);
    try {
      Database& db = pool.connection();
      // The access check and the body's reads run in one read transaction, so they see one state
      // of the database.
      Transaction snapshot(db, Transaction::Kind::Read);
      require_google_access(db, config, request, captures.capture("project"));
      send_json(response, 200, body(db, request, captures));
    } catch (const GoogleApiError& error) {
      send_json(response, error.status,
                {{"error", {{"code", error.status}, {"message", error.message}, {"status", error.name}}}});
    }
  });
}

}  // namespace

void add_google_routes(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config,
                       std::string token_url) {
  server.Post("/google/token",
              [&pool, &config, token_url](const httplib::Request& request, httplib::Response& response) {
                hold_back(config);
                try {
                  // Issuing writes a token, so it takes a write turn on the pool. finish runs only
                  // when issue_token returns without throwing.
                  WriteTurn turn(pool);
                  json answer = issue_token(turn.db(), config, token_url, request);
                  turn.finish();
                  send_json(response, 200, answer);
                } catch (const OAuthError& error) {
                  send_json(response, 400, {{"error", error.code}, {"error_description", error.description}});
                }
              });

  add_google_api(server, pool, config, "/google/v1/projects/{project}/secrets",
                 [](Database& db, const httplib::Request& request, const PathCaptures& path) {
                   return list_secrets(db, request, path.capture("project"));
                 });

  add_google_api(server, pool, config, "/google/v1/projects/{project}/secrets/{secret}/versions/{version}:access",
                 [](Database& db, const httplib::Request&, const PathCaptures& path) {
                   return access_version(db, path.capture("project"), path.capture("secret"), path.capture("version"));
                 });
}

}  // namespace kovra::service
