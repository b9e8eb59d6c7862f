#include "context/serve_asset.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "context/context.hpp"
#include "in_memory_table.hpp"

namespace kovra::context {
namespace {

using testing::fixture_bytes;

AssetResponse served(std::variant<AssetResponse, AssetNotFound> outcome) {
  if (auto* failure = std::get_if<AssetNotFound>(&outcome)) {
    ADD_FAILURE() << failure->message;
    return {};
  }
  return std::get<AssetResponse>(std::move(outcome));
}

TEST(NormalizeRequestPath, DropsSlashesAndDecodes) {
  struct Case {
    std::string_view request, path;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/projects/abc/", "projects/abc"},
      {"/projects/abc//", "projects/abc/"},  // only one trailing slash goes
      {"/a%2Fb", "a/b"},
      {"/a%20b+c", "a b+c"},
      {"/%E2%82%AC", "\u20ac"},
      {"/%FF%FE", "\ufffd\ufffd"},  // invalid UTF-8 is replaced, never refused
      {"/%e2%82", "\ufffd\ufffd"},
      {"/%zz/%4", "%zz/%4"},  // a stray "%" stays as it is
      {"/%2F", "/"},          // the trailing slash is dropped before decoding
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_request_path(c.request), c.path) << c.request;
}

TEST(ServeAsset, AnswersEveryPathFromTheTable) {
  Context context = build_context();
  struct Case {
    std::string_view request, key, mime;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/index-Ab1_x-9.js", "/assets/index-Ab1_x-9.js", "text/javascript"},
      {"/assets/index%2DAb1_x%2D9.js", "/assets/index-Ab1_x-9.js", "text/javascript"},
      {"/assets/index-Ab1_x-9.js/", "/assets/index-Ab1_x-9.js", "text/javascript"},
      {"/assets/index-Zz9.css", "/assets/index-Zz9.css", "text/css"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      {"/assets/odd.svg", "/assets/odd.svg", "image/svg+xml"},   // PNG bytes, never sniffed
      {"/assets/logo.bin", "/assets/logo.bin", "image/png"},     // sniffed: the name says nothing
      {"/manifest.json", "/manifest.json", "application/json"},  // plain text: the name decides
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/projects/abc/", "/index.html", "text/html"},
      {"/organizations/7", "/index.html", "text/html"},
      {"/%FF%FE", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto response = served(serve_asset(context.assets, context.security_policy, c.request));
    EXPECT_EQ(response.key, c.key);
    EXPECT_EQ(response.mime_type, c.mime);
    EXPECT_EQ(response.content_security_policy.has_value(), c.key.ends_with(".html"));
    if (c.key != "/about.html") {
      EXPECT_EQ(response.body, fixture_bytes(c.key));
    }
  }
}

TEST(ServeAsset, NonceTokensBecomeFreshNoncesThatThePolicyAllows) {
  Context context = build_context();
  auto response = served(serve_asset(context.assets, context.security_policy, "/about"));
  std::string page(response.body.begin(), response.body.end());
  EXPECT_EQ(page.find("__KOVRA_"), std::string::npos) << page;

  std::regex nonce_attribute(R"re(nonce="(\d+)")re");
  std::vector<std::string> nonces;
  for (std::sregex_iterator it(page.begin(), page.end(), nonce_attribute), end; it != end; ++it)
    nonces.push_back((*it)[1]);
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_NE(nonces[0], nonces[1]);

  const std::string& policy = *response.content_security_policy;
  std::string hashes;
  for (const auto& hash : context.assets.script_hashes("/about.html")) hashes += " " + hash;
  EXPECT_NE(
      policy.find("script-src 'self' 'unsafe-inline' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "'" + hashes),
      std::string::npos)
      << policy;
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonces[2] + "'"), std::string::npos) << policy;
}

TEST(ServeAsset, DamagedAssetFallsBackLikeAMissingOne) {
  auto packed = tools::pack_assets(
      {testing::text_file("/index.html", "<p>home</p>"), testing::text_file("/app.js", "console.log(1)")}, {});
  for (auto& slot : packed.slots)
    if (slot.key == "/app.js") slot.stored.assign({0xff, 0xff, 0xff});
  testing::InMemoryTable memory(std::move(packed));
  auto policy = make_security_policy(config::security_policy());
  EXPECT_EQ(served(serve_asset(memory.table(), policy, "/app.js")).key, "/index.html");
}

TEST(ServeAsset, WithoutIndexHtmlAnUnknownPathIsNotFound) {
  testing::InMemoryTable memory(std::vector{testing::text_file("/app.js", "1")});
  auto policy = make_security_policy(config::security_policy());
  struct Case {
    std::string_view request, message;
  } cases[] = {
      {"/projects/abc/", "asset not found: projects/abc"},
      {"/", "asset not found: index.html"},
      {"/%FF", "asset not found: \ufffd"},
  };
  for (const auto& c : cases) {
    auto outcome = serve_asset(memory.table(), policy, c.request);
    auto* failure = std::get_if<AssetNotFound>(&outcome);
    ASSERT_TRUE(failure) << c.request;
    EXPECT_EQ(failure->message, c.message);
  }
}

}  // namespace
}  // namespace kovra::context
