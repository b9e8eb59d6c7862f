// Signing in: the account form, the linking-code exchange, refresh and logout.
#include <mutex>
#include <regex>

#include "auth/sessions.hpp"
#include "auth/sign_in_page.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/records.hpp"

namespace kovra::service {
namespace {

// Every sign-in page goes out with the sign-in content security policy and no-store, so a page
// showing a linking code is not cached.
void send_page(httplib::Response& response, int status, const std::string& html) {
  response.status = status;
  response.set_header("Content-Security-Policy", kSignInPagePolicy);
  response.set_header("Cache-Control", "no-store");
  response.set_content(html, "text/html; charset=utf-8");
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

json token_answer(Database& db, const IssuedTokens& tokens) {
  return {{"accessToken", tokens.access_token},
          {"expiresIn", tokens.expires_in},
          {"refreshToken", tokens.refresh_token},
          {"user", user_record(db, tokens.user_id)}};
}

// Extension field: the device public key of the install signing in or refreshing, when it holds one.
std::string device_public_key(const json& body) { return optional_text(body, "devicePublicKey").value_or(""); }

}  // namespace

// These routes answer with HTML pages rather than JSON; the handlers capture pool and config by
// reference, so both must outlive the server.
void add_sign_in_routes(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config) {
  server.Get("/auth/login", [](const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("app") != "kovra") return send_page(response, 400, sign_in_form_html("Unknown app"));
    send_page(response, 200, sign_in_form_html());
  });

  server.Post("/auth/login", [&pool, &config](const httplib::Request& request, httplib::Response& response) {
    static const std::regex email_form(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
    const std::string name = trimmed(request.get_param_value("name"));
    const std::string email = trimmed(request.get_param_value("email"));
    if (request.get_param_value("app") != "kovra") return send_page(response, 400, sign_in_form_html("Unknown app"));
    if (name.empty() || name.size() > 200) return send_page(response, 400, sign_in_form_html("Enter your name."));
    // The length test runs first, so text longer than 320 characters never reaches the regex.
    if (email.size() > 320 || !std::regex_match(email, email_form))
      return send_page(response, 400, sign_in_form_html("Enter a valid e-mail address."));
    WriteTurn turn(pool);
    Database& db = turn.db();
    std::int64_t now = config.clock();
    // The user and the linking code are committed together, so a failure leaves neither.
    Transaction transaction(db);
    std::string user_id = find_or_create_user(db, name, email, now);
    std::string code = create_linking_code(db, config, user_id, now);
    transaction.commit();
    // The page shows the name as stored for the user, read back after the commit; minutes are
    // seconds divided by 60 rounded down, so 90 seconds shows 1.
    const std::string page = linking_code_html(user_record(db, user_id)["name"].get<std::string>(), code,
                                               static_cast<long>(config.linking_code_seconds / 60));
    turn.finish();
    send_page(response, 200, page);
  });
}

void add_auth_routes(Api& api) {
  api.public_post("/auth/exchange", [](RequestContext& context) {
    // The code is trimmed so stray whitespace from pasting it does not fail the exchange; the
    // refresh token below is used as sent.
    std::string code = trimmed(required_text(context.body(), "code"));
    return token_answer(context.db, exchange_linking_code(context.db, context.config, code,
                                                          device_public_key(context.body()), context.now));
  });

  api.public_post("/auth/refresh", [](RequestContext& context) {
    std::string refresh_token = required_text(context.body(), "refreshToken");
    return token_answer(context.db, refresh_session(context.db, context.config, refresh_token,
                                                    device_public_key(context.body()), context.now));
  });

  // Accepts an expired access token too: it still names the session to end.
  api.public_post("/auth/logout", [](RequestContext& context) {
    // The raw Authorization header goes to revoke_session; the route is public, so reaching it
    // needs no valid session.
    revoke_session(context.db, context.request.get_header_value("Authorization"), context.now);
    return json::object();
  });
}

}  // namespace kovra::service
