// The Google stand-in's set-up from local tools: accounts, secrets, their states, revoking tokens.
#include <stdexcept>

#include "google/accounts.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"

namespace kovra::service {
namespace {

// For test harnesses on this machine only: never from another host, and never
// from a web page (browsers always send Origin on a POST).
void require_local_tool(const httplib::Request& request) {
  if ((request.remote_addr != "127.0.0.1" && request.remote_addr != "::1") || request.has_header("Origin"))
    throw ApiError(Failure::Forbidden, "Admin routes are open to local tools only");
}

}  // namespace

void add_admin_routes(Api& api) {
  api.public_post("/admin/google/service-accounts", [](RequestContext& context) {
    require_local_tool(context.request);
    try {
      register_google_account(context.db, context.body());
    } catch (const std::invalid_argument& error) {
      throw ApiError(Failure::BadRequest, error.what());
    }
    return json::object();
  });

  // Adds a version to a secret (creating the secret) and names it.
  api.public_post("/admin/google/secrets", [](RequestContext& context) {
    require_local_tool(context.request);
    const json& body = context.body();
    std::string project = required_nonblank(body, "projectId");
    std::string secret = required_nonblank(body, "secretId");
    std::string value = required_text(body, "value");
    if (project.find('/') != std::string::npos || secret.find('/') != std::string::npos)
      throw ApiError(Failure::BadRequest, "Project and secret ids cannot hold '/'");
    auto next = context.db.query(
        "SELECT COALESCE(MAX(version), 0) + 1 FROM google_secret_versions WHERE project_id = ? AND secret_id = ?",
        project, secret);
    next.step();
    const std::int64_t version = next.integer(0);
    context.db.run(
        "INSERT INTO google_secret_versions (project_id, secret_id, version, data, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        project, secret, version, Blob{value}, context.now);
    return json{{"name", "projects/" + project + "/secrets/" + secret + "/versions/" + std::to_string(version)}};
  });

  // Withdraws every access token of one account, as Google does when a key is deleted or disabled.
  api.public_post("/admin/google/tokens/revoke", [](RequestContext& context) {
    require_local_tool(context.request);
    std::string account = required_nonblank(context.body(), "clientEmail");
    context.db.run("DELETE FROM google_tokens WHERE client_email = ?", account);
    return json::object();
  });

  // Disables, enables or destroys one version; destroying drops its data and cannot be undone.
  api.public_post("/admin/google/secrets/state", [](RequestContext& context) {
    require_local_tool(context.request);
    const json& body = context.body();
    std::string project = required_nonblank(body, "projectId");
    std::string secret = required_nonblank(body, "secretId");
    std::string state = required_nonblank(body, "state");
    if (!body.contains("version") || !body["version"].is_number_integer())
      throw ApiError(Failure::BadRequest, "version must be a version number");
    const std::int64_t version = required_integer(body, "version");
    if (state != "ENABLED" && state != "DISABLED" && state != "DESTROYED")
      throw ApiError(Failure::BadRequest, "state must be ENABLED, DISABLED or DESTROYED");
    auto current = context.db.query(
        "SELECT state FROM google_secret_versions WHERE project_id = ? AND secret_id = ? AND version = ?", project,
        secret, version);
    if (!current.step()) throw ApiError(Failure::NotFound, "No such secret version");
    if (current.text(0) == "DESTROYED" && state != "DESTROYED")
      throw ApiError(Failure::Conflict, "A destroyed version cannot be enabled or disabled");
    if (state == "DESTROYED")
      context.db.run(
          "UPDATE google_secret_versions SET state = ?, data = ? WHERE project_id = ? AND secret_id = ? AND "
          "version = ?",
          state, Blob{std::string()}, project, secret, version);
    else
      context.db.run(
          "UPDATE google_secret_versions SET state = ? WHERE project_id = ? AND secret_id = ? AND version = ?", state,
          project, secret, version);
    return json::object();
  });
}

}  // namespace kovra::service
