/*
 * Signs JWT assertions with generated RSA keys and checks the service's /google routes: the OAuth
 * token endpoint that trades a signed assertion for an access token, Secret Manager listing in
 * pages, version access and version states. SetUp registers a service account through an admin
 * route, using the fixture's key and a token_uri that points at the local token route. The helpers
 * build a request in order: claims() gives the payload, assertion() signs the header and payload
 * with base64url encoding, token_request() posts it as a form, and google_get() calls the secret
 * routes with the granted bearer token. Time comes from the fixture's now_ms_ and advance_seconds,
 * so expiry is tested without waiting.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <limits>
#include <memory>

#include "auth/tokens.hpp"
#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A 2048-bit RSA key held by a unique_ptr whose deleter is EVP_PKEY_free; the Key type needs that
// deleter passed at construction.
Key new_rsa_key() { return Key(EVP_RSA_gen(2048), EVP_PKEY_free); }

// Writes the key as unencrypted PEM (no cipher, no passphrase) into a memory BIO and copies the
// bytes out; the BIO owns that buffer, so the copy must be made before the BIO is freed on return.
std::string private_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Maps standard base64 to the URL-safe alphabet JWTs use and strips the padding, so "ab+/=="
// becomes "ab-_".
std::string base64url(const std::string& bytes) {
  std::string text = base64_encode(bytes);
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// RS256 signature: a SHA-256 digest signed with the RSA key. The first EVP_DigestSign call, with a
// null buffer, only reports the largest size; the second writes the signature and sets size to its
// real length, hence the resize.
std::string sign(EVP_PKEY* key, const std::string& input) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key);
  std::size_t size = 0;
  EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  std::string signature(size, '\0');
  EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                 reinterpret_cast<const unsigned char*>(input.data()), input.size());
  signature.resize(size);
  return signature;
}

class GoogleStandIn : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The account's token_uri is this local URL, and claims() copies it into aud; the
    // wrong-audience case shows that a different aud is refused.
    token_url = "http://localhost:" + std::to_string(port_) + "/google/token";
    json account{{"type", "service_account"},
                 {"project_id", "demo-project"},
                 {"private_key_id", "k1"},
                 {"private_key", private_pem(key.get())},
                 {"client_email", "sync@demo-project.iam.gserviceaccount.com"},
                 {"client_id", "1"},
                 {"token_uri", token_url}};
    ok(admin("/admin/google/service-accounts", account));
  }

  // Posts JSON with no Authorization header; the admin routes answer without a token, but a
  // request carrying an Origin header gets 403.
  httplib::Result admin(const std::string& path, const json& body, httplib::Headers headers = {}) {
    return client().Post(path.c_str(), headers, body.dump(), "application/json");
  }

  // iat is now and exp one hour later, in whole seconds from now_ms_; each refused case below
  // changes one claim of this base.
  json claims() const {
    std::int64_t now = now_ms_ / 1000;
    return {{"iss", "sync@demo-project.iam.gserviceaccount.com"},
            {"scope", "https://www.googleapis.com/auth/cloud-platform"},
            {"aud", token_url},
            {"exp", now + 3600},
            {"iat", now}};
  }
  // The header names the algorithm, so passing "HS256" keeps the RS256 signature while claiming
  // another algorithm, which must be refused.
  std::string assertion(const json& claims, EVP_PKEY* signer, const std::string& alg = "RS256") const {
    std::string input =
        base64url(json{{"alg", alg}, {"typ", "JWT"}, {"kid", "k1"}}.dump()) + "." + base64url(claims.dump());
    return input + "." + base64url(sign(signer, input));
  }
  httplib::Result token_request(const std::string& jwt,
                                const std::string& grant = "urn:ietf:params:oauth:grant-type:jwt-bearer") {
    return client().Post("/google/token", httplib::Params{{"grant_type", grant}, {"assertion", jwt}});
  }
  std::string access_token() { return ok(token_request(assertion(claims(), key.get())))["access_token"]; }
  httplib::Result google_get(const std::string& path, const std::string& token) {
    return client().Get(path.c_str(), {{"Authorization", "Bearer " + token}});
  }

  Key key = new_rsa_key();
  std::string token_url;
};

TEST_F(GoogleStandIn, TokenEndpointChecksTheSignedAssertion) {
  json granted = ok(token_request(assertion(claims(), key.get())));
  EXPECT_FALSE(granted["access_token"].get<std::string>().empty());
  EXPECT_EQ(granted["expires_in"], 3600);

  Key stranger = new_rsa_key();
  std::string valid = assertion(claims(), key.get());
  std::string tampered = valid;
  // Flips the low bit of one character five places into the claims segment, so the signed text no
  // longer matches its signature.
  tampered[valid.find('.') + 5] ^= 1;
  json wrong_audience = claims();
  wrong_audience["aud"] = "https://oauth2.googleapis.com/token";
  json expired = claims();
  expired["exp"] = now_ms_ / 1000 - 1;
  expired["iat"] = now_ms_ / 1000 - 3601;
  json too_long = claims();
  too_long["exp"] = now_ms_ / 1000 + 7200;
  json issued_ahead = claims();
  issued_ahead["iat"] = now_ms_ / 1000 + 61;
  json issued_long_ago = claims();
  issued_long_ago["iat"] = now_ms_ / 1000 - 3601;
  json issued_at_the_dawn_of_time = claims();  // exp - iat would overflow
  issued_at_the_dawn_of_time["iat"] = std::numeric_limits<std::int64_t>::min();
  issued_at_the_dawn_of_time["exp"] = std::numeric_limits<std::int64_t>::max();
  json unknown_account = claims();
  unknown_account["iss"] = "other@demo-project.iam.gserviceaccount.com";
  // Each case differs from a valid assertion in one respect, and all must give 400 with
  // invalid_grant. The cases mark the windows: exp may be at most an hour past iat (7200 s is
  // refused), and iat may be at most 60 seconds ahead (61 is refused) and at most an hour old
  // (3601 s ago is refused).
  const std::pair<std::string, std::string> refused[] = {
      {"bad signature", assertion(claims(), stranger.get())},
      {"tampered", tampered},
      {"HS256 header", assertion(claims(), key.get(), "HS256")},
      {"wrong audience", assertion(wrong_audience, key.get())},
      {"expired", assertion(expired, key.get())},
      {"too long", assertion(too_long, key.get())},
      {"issued more than a minute ahead", assertion(issued_ahead, key.get())},
      {"issued more than an hour ago", assertion(issued_long_ago, key.get())},
      {"iat and exp at the ends of the range", assertion(issued_at_the_dawn_of_time, key.get())},
      {"unknown account", assertion(unknown_account, key.get())},
      {"not a token", "abc.def"},
  };
  for (const auto& [why, jwt] : refused) {
    auto answer = token_request(jwt);
    EXPECT_EQ(answer->status, 400) << why;
    EXPECT_EQ(json::parse(answer->body)["error"], "invalid_grant") << why;
  }
  // A valid assertion under another grant_type gets unsupported_grant_type, so the grant type is
  // checked apart from the assertion.
  EXPECT_EQ(json::parse(token_request(valid, "client_credentials")->body)["error"], "unsupported_grant_type");
}

TEST_F(GoogleStandIn, SecretManagerListsInPagesAndReadsVersions) {
  // 250 secrets, s1000 to s1249, each with one version "v"; the next call adds a second version to
  // s1000, so latest is version 2 while version 1 still reads "v".
  for (int i = 0; i < 250; ++i)
    ok(admin("/admin/google/secrets",
             {{"projectId", "demo-project"}, {"secretId", "s" + std::to_string(1000 + i)}, {"value", "v"}}));
  ok(admin("/admin/google/secrets", {{"projectId", "demo-project"}, {"secretId", "s1000"}, {"value", "Grüße, señor"}}));
  const std::string token = access_token();
  const std::string base = "/google/v1/projects/demo-project/secrets";

  std::vector<std::size_t> pages;
  std::string page_token;
  // Follows nextPageToken until it is absent, with a ten-page cap so a token that never runs out
  // cannot loop forever. For 250 secrets and a page size of 100 the pages must hold 100, 100 and
  // 50, and the first page must start at s1000.
  do {
    std::string path = base + "?pageSize=100" + (page_token.empty() ? "" : "&pageToken=" + page_token);
    json page = ok(google_get(path, token));
    pages.push_back(page["secrets"].size());
    if (pages.size() == 1) {
      EXPECT_EQ(page["secrets"][0]["name"], "projects/demo-project/secrets/s1000");
    }
    page_token = page.value("nextPageToken", "");
  } while (!page_token.empty() && pages.size() < 10);
  EXPECT_EQ(pages, (std::vector<std::size_t>{100, 100, 50}));

  json latest = ok(google_get(base + "/s1000/versions/latest:access", token));
  EXPECT_EQ(latest["name"], "projects/demo-project/secrets/s1000/versions/2");
  EXPECT_EQ(base64_decode(latest["payload"]["data"].get<std::string>()), "Grüße, señor");
  EXPECT_EQ(
      base64_decode(ok(google_get(base + "/s1000/versions/1:access", token))["payload"]["data"].get<std::string>()),
      "v");

  EXPECT_EQ(google_get(base + "/s1000/versions/3:access", token)->status, 404);
  EXPECT_EQ(google_get(base + "/missing/versions/latest:access", token)->status, 404);
  EXPECT_EQ(google_get("/google/v1/projects/other-project/secrets", token)->status, 403);
  EXPECT_EQ(google_get(base, "not-a-token")->status, 401);
  // Page tokens at the signed and the unsigned 64-bit maximum, a token with trailing text, a
  // negative token and a page size wider than 64 bits must each give 400 rather than a wrapped or
  // partly parsed number.
  for (const char* bad : {"pageToken=9223372036854775807", "pageToken=18446744073709551615", "pageToken=12x",
                          "pageSize=99999999999999999999", "pageToken=-1"})
    EXPECT_EQ(google_get(base + "?" + bad, token)->status, 400) << bad;
  // The token was granted with expires_in 3600, so an hour on the fixture's clock makes it lapse.
  advance_seconds(3600);
  EXPECT_EQ(google_get(base, token)->status, 401) << "the access token lapsed";
}

TEST_F(GoogleStandIn, AnEmptyProjectListsWithoutSecretsAndAdminRoutesStayLocal) {
  // An account given only project_id, client_email and private_key is accepted, signed by the same
  // key; the one without private_key at the end of this test gets 400.
  ok(admin("/admin/google/service-accounts", {{"project_id", "empty-project"},
                                              {"client_email", "e@empty-project.iam.gserviceaccount.com"},
                                              {"private_key", private_pem(key.get())}}));
  json claims_for_empty = claims();
  claims_for_empty["iss"] = "e@empty-project.iam.gserviceaccount.com";
  std::string token = ok(token_request(assertion(claims_for_empty, key.get())))["access_token"];
  // An empty project answers with an object that has neither a secrets array nor a nextPageToken,
  // not with an empty list.
  json page = ok(google_get("/google/v1/projects/empty-project/secrets?pageSize=100", token));
  EXPECT_FALSE(page.contains("secrets"));
  EXPECT_FALSE(page.contains("nextPageToken"));

  // The same admin route that works without headers answers 403 once an Origin header is present.
  EXPECT_EQ(admin("/admin/google/secrets", {{"projectId", "p"}, {"secretId", "s"}, {"value", "v"}},
                  {{"Origin", "kovra://localhost"}})
                ->status,
            403);
  EXPECT_EQ(admin("/admin/google/service-accounts", {{"project_id", "p"}, {"client_email", "x@y.z"}})->status, 400);
}

TEST_F(GoogleStandIn, DisabledAndDestroyedVersionsRefuseAccessInGooglesShape) {
  for (const char* value : {"one", "two", "three"})
    ok(admin("/admin/google/secrets", {{"projectId", "demo-project"}, {"secretId", "db"}, {"value", value}}));
  const std::string token = access_token();
  const std::string base = "/google/v1/projects/demo-project/secrets/db/versions/";
  auto set_state = [&](int version, const char* state) {
    return admin("/admin/google/secrets/state",
                 {{"projectId", "demo-project"}, {"secretId", "db"}, {"version", version}, {"state", state}});
  };
  // With version 3 disabled, latest still resolves to version 3 and is refused, as the first row
  // expects, rather than falling back to an earlier version.
  ok(set_state(3, "DISABLED"));
  ok(set_state(2, "DESTROYED"));

  const struct {
    std::string version;
    int status;
    std::string google_status;
    std::string message;
  } refused[] = {
      {"latest", 400, "FAILED_PRECONDITION",
       "Secret Version [projects/demo-project/secrets/db/versions/3] is in DISABLED state."},
      {"3", 400, "FAILED_PRECONDITION",
       "Secret Version [projects/demo-project/secrets/db/versions/3] is in DISABLED state."},
      {"2", 400, "FAILED_PRECONDITION",
       "Secret Version [projects/demo-project/secrets/db/versions/2] is in DESTROYED state."},
      {"9", 404, "NOT_FOUND", "Secret [projects/demo-project/secrets/db] not found or has no versions."},
  };
  // Each refusal must carry Google's error body: a code that repeats the HTTP status, a status
  // name, and the exact message naming the secret or version.
  for (const auto& row : refused) {
    auto answer = google_get(base + row.version + ":access", token);
    ASSERT_EQ(answer->status, row.status) << row.version;
    json error = json::parse(answer->body)["error"];
    EXPECT_EQ(error["code"], row.status) << row.version;
    EXPECT_EQ(error["status"], row.google_status) << row.version;
    EXPECT_EQ(error["message"], row.message) << row.version;
  }
  EXPECT_EQ(base64_decode(ok(google_get(base + "1:access", token))["payload"]["data"].get<std::string>()), "one");

  ok(set_state(3, "ENABLED"));
  EXPECT_EQ(base64_decode(ok(google_get(base + "latest:access", token))["payload"]["data"].get<std::string>()),
            "three");
  // Disabling can be undone but destroying cannot: re-enabling version 2 gives 409, an unknown
  // state gives 400 and a version that does not exist gives 404.
  EXPECT_EQ(set_state(2, "ENABLED")->status, 409) << "destroying is final";
  EXPECT_EQ(set_state(1, "GONE")->status, 400);
  EXPECT_EQ(set_state(7, "DISABLED")->status, 404);

  // Auth failures use the same shape: UNAUTHENTICATED for a bad token, and PERMISSION_DENIED for a
  // project the token's account was not registered for.
  json unauthenticated = json::parse(google_get(base + "1:access", "not-a-token")->body)["error"];
  EXPECT_EQ(unauthenticated["status"], "UNAUTHENTICATED");
  json denied = json::parse(google_get("/google/v1/projects/other-project/secrets", token)->body)["error"];
  EXPECT_EQ(denied["status"], "PERMISSION_DENIED");
}

}  // namespace
}  // namespace kovra::service::testing
