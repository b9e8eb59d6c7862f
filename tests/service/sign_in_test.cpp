#include <fstream>
#include <functional>
#include <sstream>

#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

class SignIn : public ServiceTest {
 protected:
  // `device_key`: the install's device public key, sent when it holds one.
  httplib::Result exchange(const std::string& code, const std::string& device_key = "") {
    json body{{"code", code}};
    if (!device_key.empty()) body["devicePublicKey"] = device_key;
    return client().Post("/auth/exchange", body.dump(), "application/json");
  }
  httplib::Result refresh(const std::string& token, const std::string& device_key = "") {
    json body{{"refreshToken", token}};
    if (!device_key.empty()) body["devicePublicKey"] = device_key;
    return client().Post("/auth/refresh", body.dump(), "application/json");
  }
  static Account tokens_of(const json& answer) {
    return {answer["user"]["id"], answer["accessToken"], answer["refreshToken"]};
  }
  std::string error_of(const httplib::Result& result) { return json::parse(result->body).value("error", ""); }
};

TEST_F(SignIn, LocalAccountFormLeadsToTokensAndTheCurrentUser) {
  auto form = client().Get("/auth/login?app=kovra");
  ASSERT_EQ(form->status, 200);
  EXPECT_NE(form->body.find(R"(action="/auth/login")"), std::string::npos);
  EXPECT_NE(form->body.find(R"(name="name")"), std::string::npos);
  EXPECT_NE(form->body.find(R"(name="email")"), std::string::npos);

  std::string code = sign_in_code("Ann Lee", "ann@example.com");
  json answer = ok(exchange("  " + code + "\n"));
  EXPECT_EQ(answer["expiresIn"], 3600);
  EXPECT_EQ(answer["user"]["name"], "Ann Lee");
  EXPECT_EQ(answer["user"]["email"], "ann@example.com");
  EXPECT_FALSE(answer["user"].contains("publicKey")) << "optional fields are left out, not null";

  Account ann{answer["user"]["id"], answer["accessToken"], answer["refreshToken"]};
  auto me = get(ann, "/me");
  EXPECT_EQ(ok(me)["id"], ann.id);
  EXPECT_EQ(me->get_header_value("X-Master-Key-Version"), "1");

  auto again = exchange(code);
  EXPECT_EQ(again->status, 401);
  EXPECT_EQ(error_of(again), "Linking code already used");

  Account returning = sign_in("Ann", "ANN@example.com");
  EXPECT_EQ(returning.id, ann.id) << "a returning e-mail is the same user";
}

TEST_F(SignIn, RefusesBadCodesAndBadForms) {
  std::string code = sign_in_code("Bo", "bo@example.com");
  advance_seconds(10 * 60 + 1);
  EXPECT_EQ(error_of(exchange(code)), "Linking code expired");
  EXPECT_EQ(exchange("0000-0000-0000")->status, 401);
  EXPECT_EQ(client().Post("/auth/exchange", "{}", "application/json")->status, 400);

  const httplib::Params bad_forms[] = {
      {{"app", "kovra"}, {"name", " "}, {"email", "a@example.com"}},
      {{"app", "kovra"}, {"name", "A"}, {"email", "not-an-address"}},
      {{"app", "other"}, {"name", "A"}, {"email", "a@example.com"}},
  };
  for (const auto& form : bad_forms) EXPECT_EQ(client().Post("/auth/login", form)->status, 400);
  EXPECT_EQ(client().Get("/auth/login")->status, 400);
}

TEST_F(SignIn, RefreshReplacesTheRefreshTokenAndARepliedOldOneEndsTheSession) {
  Account ann = sign_in("Ann", "ann@example.com");
  Account other_device = sign_in("Ann", "ann@example.com");
  json renewed = ok(refresh(ann.refresh_token));
  EXPECT_NE(renewed["refreshToken"], ann.refresh_token);
  EXPECT_EQ(renewed["user"]["id"], ann.id);
  json current = ok(refresh(renewed["refreshToken"]));
  Account live{ann.id, current["accessToken"], current["refreshToken"]};
  ok(get(live, "/me"));

  auto reused = refresh(ann.refresh_token);
  EXPECT_EQ(reused->status, 401);
  EXPECT_EQ(error_of(reused), "Invalid refresh token");
  EXPECT_EQ(refresh(live.refresh_token)->status, 401) << "the replay revoked the session";
  EXPECT_EQ(get(live, "/me")->status, 401);
  ok(get(other_device, "/me"));
  ok(refresh(other_device.refresh_token));
  EXPECT_EQ(refresh("never-issued")->status, 401);
}

// The client may die between the refresh answer and storing its new token: it then sends the old one again.
TEST_F(SignIn, ARotatedOutTokenGetsItsSuccessorAgainUntilThatSuccessorIsUsed) {
  struct Case {
    const char* name;
    std::function<void(const Account& signed_in, const json& first_answer)> meanwhile;
    int status;
    const char* error;
    bool session_lives;
  };
  const Case cases[] = {
      {"successor never presented", [](const Account&, const json&) {}, 200, "", true},
      {"successor presented", [this](const Account&, const json& first) { ok(refresh(first["refreshToken"])); }, 401,
       "Invalid refresh token", false},
      {"session revoked",
       [this](const Account&, const json& first) {
         ok(client().Post("/auth/logout", {{"Authorization", "Bearer " + first["accessToken"].get<std::string>()}}, "",
                          "text/plain"));
       },
       401, "Invalid refresh token", false},
      {"expired", [this](const Account&, const json&) { advance_seconds(30LL * 24 * 3600); }, 401,
       "Refresh token expired", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Account ann = sign_in("Ann", "ann@example.com");
    const json first = ok(refresh(ann.refresh_token));
    c.meanwhile(ann, first);

    auto again = refresh(ann.refresh_token);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, c.status);
    if (c.status == 200) {
      const json answer = json::parse(again->body);
      EXPECT_EQ(answer["refreshToken"], first["refreshToken"]) << "the same successor, not a new one";
      EXPECT_NE(answer["accessToken"], first["accessToken"]);
      EXPECT_EQ(answer["user"]["id"], ann.id);
      ok(get(Account{ann.id, answer["accessToken"], answer["refreshToken"]}, "/me"));
    } else {
      EXPECT_EQ(error_of(again), c.error);
    }
    // The successor itself works only while the session does; once used, the old token is a replay.
    auto successor = refresh(first["refreshToken"]);
    EXPECT_EQ(successor->status == 200, c.session_lives);
    if (c.session_lives) {
      EXPECT_EQ(refresh(ann.refresh_token)->status, 401) << "its successor is used now";
      EXPECT_EQ(refresh(json::parse(successor->body)["refreshToken"])->status, 401) << "the replay ended the session";
    }
  }
}

TEST_F(SignIn, AccessTokenExpiresAndLogoutRevokesTheSession) {
  Account ann = sign_in("Ann", "ann@example.com");
  advance_seconds(3600);
  auto expired = get(ann, "/me");
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(error_of(expired), "Access token expired");

  json renewed = ok(refresh(ann.refresh_token));
  Account fresh{ann.id, renewed["accessToken"], renewed["refreshToken"]};
  ok(get(fresh, "/me"));
  ok(client().Post("/auth/logout", {{"Authorization", "Bearer " + fresh.access_token}}, "", "text/plain"));
  EXPECT_EQ(get(fresh, "/me")->status, 401);
  EXPECT_EQ(refresh(fresh.refresh_token)->status, 401);
  EXPECT_EQ(client().Get("/me")->status, 401) << "no token at all";
}

// Ann's install "phone" holds the device key b; whichever way its session began, removing that device (or a reset
// of the identity from her laptop) ends it, and the laptop's own session goes on.
TEST_F(SignIn, EverySessionOfAnInstallEndsWithItsDevice) {
  const std::string b = key_text('b');
  struct Case {
    const char* name;
    std::function<Account(const std::string& email, Account registrar)> phone_session;
    bool by_reset;
  };
  const Case cases[] = {
      {"the session that registered the device", [](const std::string&, Account registrar) { return registrar; },
       false},
      {"a sign-in again that showed the key",
       [&](const std::string& email, Account registrar) {
         ok(client().Post("/auth/logout", httplib::Headers{{"Authorization", "Bearer " + registrar.access_token}}, "",
                          "application/json"));
         return tokens_of(ok(exchange(sign_in_code("Ann", email), b)));
       },
       false},
      {"a session restored with the key after a sign-in without it",
       [&](const std::string& email, Account) {
         Account before_unlock = tokens_of(ok(exchange(sign_in_code("Ann", email))));
         return tokens_of(ok(refresh(before_unlock.refresh_token, b)));
       },
       false},
      {"a session that went on to register a second key",
       [&](const std::string&, Account registrar) {
         ok(post(registrar, "/devices", {{"name", "Phone again"}, {"publicKey", key_text('c')}}));
         return registrar;
       },
       false},
      {"a sign-in that never showed a key, at a reset",
       [&](const std::string& email, Account) { return sign_in("Ann", email); }, true},
      {"the session that registered the device, at a reset",
       [](const std::string&, Account registrar) { return registrar; }, true},
  };
  int n = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string email = "ann" + std::to_string(++n) + "@example.com";
    Account laptop = sign_in("Ann", email);
    ok(post(laptop, "/devices", {{"name", "Laptop"}, {"publicKey", key_text('a')}, {"encryptedMasterKey", "sealed"}}));
    Account registrar = sign_in("Ann", email);
    const std::string phone = ok(post(registrar, "/devices", {{"name", "Phone"}, {"publicKey", b}}))["id"];
    Account session = row.phone_session(email, registrar);
    // Someone else showing Ann's public key binds nothing of Ann's.
    Account bob = tokens_of(ok(exchange(sign_in_code("Bob", "bob" + std::to_string(n) + "@example.com"), b)));
    ok(get(session, "/me"));
    restart();  // the binding is stored, not held in memory

    ok(row.by_reset ? del(laptop, "/devices") : del(laptop, "/devices/" + phone));
    EXPECT_EQ(get(session, "/me")->status, 401);
    EXPECT_EQ(refresh(session.refresh_token)->status, 401) << "the install cannot sign itself back in";
    ok(get(laptop, "/me"));
    ok(get(bob, "/me"));
  }
}

TEST_F(SignIn, StoresTokensOnlyAsHashesAndKeepsSessionsAcrossRestarts) {
  std::string code = sign_in_code("Ann", "ann@example.com");
  json answer = ok(exchange(code));
  restart();
  json renewed = ok(refresh(answer["refreshToken"]));
  stop();

  std::string stored;
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream file(config_.database.string() + suffix, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    stored += bytes.str();
  }
  ASSERT_NE(stored.find("ann@example.com"), std::string::npos) << "the check must see the stored data";
  for (std::string secret : {code, answer["accessToken"].get<std::string>(), answer["refreshToken"].get<std::string>(),
                             renewed["accessToken"].get<std::string>(), renewed["refreshToken"].get<std::string>()})
    EXPECT_EQ(stored.find(secret), std::string::npos) << "stored in the clear: " << secret;
  start();
}

}  // namespace
}  // namespace kovra::service::testing
