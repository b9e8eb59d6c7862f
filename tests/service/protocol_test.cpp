/*
 * These tests check the service's HTTP contract with each request sent straight through the test
 * client. They cover CORS for the app's own origins, error statuses and JSON error bodies for bad
 * input, device ownership, and the rules for publishing and rotating a user's public key. Each
 * test signs in its own accounts through the fixture, so the tests share no state.
 */
#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

using Protocol = ServiceTest;

TEST_F(Protocol, CorsGrantsOnlyTheAppOrigins) {
  // Both allowed origins must be echoed back, both on a preflight for a PUT with the two request
  // headers and on a real 401 answer. That way the app can read error bodies and the
  // X-Master-Key-Version header.
  for (const char* origin : {"kovra://localhost", "http://localhost:1420"}) {
    auto preflight =
        client().Options("/projects/p1/config", {{"Origin", origin},
                                                 {"Access-Control-Request-Method", "PUT"},
                                                 {"Access-Control-Request-Headers", "authorization,content-type"}});
    EXPECT_EQ(preflight->status, 204) << origin;
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Authorization, Content-Type");
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);

    auto answer = client().Get("/me", {{"Origin", origin}});
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), origin) << "errors are readable too";
    EXPECT_EQ(answer->get_header_value("Access-Control-Expose-Headers"), "X-Master-Key-Version");
  }
  for (const char* origin : {"http://evil.example", "kovra://localhost.evil", "null"}) {
    auto preflight = client().Options("/me", {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin")) << origin;
    EXPECT_FALSE(client().Get("/me", {{"Origin", origin}})->has_header("Access-Control-Allow-Origin")) << origin;
  }
}

TEST_F(Protocol, BadInputGetsAClearStatusAndMessage) {
  Account ann = sign_in("Ann", "ann@example.com");
  const httplib::Headers auth{{"Authorization", "Bearer " + ann.access_token}};
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
  };
  // Each body fails in a different way: not JSON, not an object, a name of the wrong type, a
  // one-letter name, a public key the service refuses, unknown routes or ids, and a 9 MiB body
  // that must be stopped with 413.
  const Case cases[] = {
      {"POST", "/organizations", "{not json", 400},
      {"POST", "/organizations", "[1, 2]", 400},
      {"POST", "/organizations", R"({"name": 5})", 400},
      {"POST", "/organizations", R"({"name": "A"})", 400},
      {"PUT", "/me/public-key", R"({"publicKey": "c2hvcnQ="})", 400},
      {"GET", "/projects/unknown-id", "", 404},
      {"GET", "/no/such/route", "", 404},
      {"PUT", "/me/public-key", std::string(9u * 1024 * 1024, ' '), 413},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = auth;
    request.body = c.body;
    // Content-Type is set only when there is a body, so the GET cases carry none.
    if (!c.body.empty()) request.set_header("Content-Type", "application/json");
    auto answer = client().send(request);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.method << ' ' << c.path << ' ' << c.body.substr(0, 40);
    // With allow_exceptions false, parse returns a discarded value instead of throwing. A non-JSON
    // error body then fails the check instead of ending the test.
    json body = json::parse(answer->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["error"].is_string()) << answer->body;
  }
}

TEST_F(Protocol, DevicesBelongToTheirUser) {
  Account ann = sign_in("Ann", "ann@example.com");
  Account bo = sign_in("Bo", "bo@example.com");
  // A device with an empty name and no sealed master key is stored as pending and comes back
  // without an encryptedMasterKey.
  json pending = ok(post(ann, "/devices", {{"name", ""}, {"publicKey", key_text('a')}}));
  EXPECT_FALSE(pending.contains("encryptedMasterKey"));
  // Posting the same public key again returns the same id and fills in the name and sealed key.
  json same =
      ok(post(ann, "/devices", {{"name", "Laptop"}, {"publicKey", key_text('a')}, {"encryptedMasterKey", "sealed"}}));
  EXPECT_EQ(same["id"], pending["id"]) << "a public key registers one device";
  ok(post(ann, "/devices", {{"name", "Desktop"}, {"publicKey", key_text('b')}}));
  EXPECT_EQ(ok(get(ann, "/devices")).size(), 2u);
  EXPECT_TRUE(ok(get(bo, "/devices")).empty());

  const std::string device = "/devices/" + pending["id"].get<std::string>();
  // Another user gets 403 on this device. Their "delete all devices" succeeds but removes only
  // their own devices, so the count stays 2.
  EXPECT_EQ(put(bo, device, {{"encryptedMasterKey", "stolen"}})->status, 403);
  EXPECT_EQ(del(bo, device)->status, 403);
  ok(del(bo, "/devices"));
  EXPECT_EQ(ok(get(ann, "/devices")).size(), 2u) << "removing all devices touches only the caller's";
  ok(put(ann, device, {{"encryptedMasterKey", "sealed-again"}}));
  // Another install of Ann's removes it: the session that registered it ends with it.
  Account ann_elsewhere = sign_in("Ann", "ann@example.com");
  ok(del(ann_elsewhere, device));
  EXPECT_EQ(del(ann_elsewhere, device)->status, 404);
}

TEST_F(Protocol, ANewPublicKeyReplacesThePublishedOneOnlyAfterEveryDeviceWasDeleted) {
  Account ann = sign_in("Ann", "ann@example.com");
  ok(put(ann, "/me/public-key", {{"publicKey", key_text('m')}}));
  ok(post(ann, "/devices", {{"name", "L"}, {"publicKey", key_text('a')}, {"encryptedMasterKey", "sealed"}}));
  // Publishing the same key again is harmless.
  ok(put(ann, "/me/public-key", {{"publicKey", key_text('m')}}));

  // A recovery from a mistyped phrase registers its device before it publishes.
  ok(post(ann, "/devices", {{"name", "P"}, {"publicKey", key_text('b')}, {"encryptedMasterKey", "wrong"}}));
  // A different key is refused with 409 while any device is registered, and the published key
  // stays 'm'.
  EXPECT_EQ(put(ann, "/me/public-key", {{"publicKey", key_text('w')}})->status, 409);
  EXPECT_EQ(ok(get(ann, "/me"))["publicKey"], key_text('m'));

  // Reset identity: every device goes, then the new device registers and publishes.
  ok(del(ann, "/devices"));
  ok(post(ann, "/devices", {{"name", "P"}, {"publicKey", key_text('b')}, {"encryptedMasterKey", "new"}}));
  ok(put(ann, "/me/public-key", {{"publicKey", key_text('n')}}));
  EXPECT_EQ(ok(get(ann, "/me"))["publicKey"], key_text('n'));
  EXPECT_EQ(put(ann, "/me/public-key", {{"publicKey", key_text('o')}})->status, 409)
      << "a reset allows one replacement";
}

TEST_F(Protocol, MasterKeyRotationReplacesEveryCopyAtOnce) {
  Account ann = sign_in("Ann", "ann@example.com");
  Workspace acme = create_workspace(ann);
  std::string laptop =
      ok(post(ann, "/devices", {{"name", "L"}, {"publicKey", key_text('a')}, {"encryptedMasterKey", "old"}}))["id"];
  ok(post(ann, "/devices", {{"name", "P"}, {"publicKey", key_text('b')}, {"encryptedMasterKey", "old"}}))["id"];
  ok(put(ann, "/me/public-key", {{"publicKey", key_text('m')}}));

  // The user is in the Acme team, but teamKeys is empty, so the rotation does not cover every copy
  // and is refused.
  json missing_team{{"newPublicKey", key_text('n')}, {"identityKeys", {{laptop, "new"}}}, {"teamKeys", json::object()}};
  EXPECT_EQ(post(ann, "/me/rotate-master-key", missing_team)->status, 409);
  EXPECT_EQ(ok(get(ann, "/me"))["publicKey"], key_text('m')) << "a refused rotation changes nothing";

  json rotation{
      {"newPublicKey", key_text('n')},
      {"identityKeys", {{laptop, "new-for-laptop"}}},
      {"teamKeys", {{acme.team_id, "team-key-for-new-identity"}}},
      {"organizationKeys", {{{"organizationId", acme.organization_id}, {"encryptedOrganizationKey", "new"}}}}};
  json answer = ok(post(ann, "/me/rotate-master-key", rotation));
  EXPECT_EQ(answer["publicKey"], key_text('n'));
  EXPECT_EQ(answer["masterKeyVersion"], 2);
  // Later requests report the new version in the X-Master-Key-Version header.
  EXPECT_EQ(get(ann, "/me")->get_header_value("X-Master-Key-Version"), "2");
  EXPECT_EQ(ok(get(ann, "/teams/my"))[0]["encryptedTeamKey"], "team-key-for-new-identity");
  // Device P is not in identityKeys, so after the rotation it must come back without a sealed
  // master key.
  for (const json& device : ok(get(ann, "/devices"))) {
    if (device["id"] == laptop) {
      EXPECT_EQ(device["encryptedMasterKey"], "new-for-laptop");
    } else {
      EXPECT_FALSE(device.contains("encryptedMasterKey")) << "left out: awaits approval again";
    }
  }
}

}  // namespace
}  // namespace kovra::service::testing
