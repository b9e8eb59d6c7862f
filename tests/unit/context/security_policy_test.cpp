#include "context/security_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "context/context.hpp"
#include "context/serve_asset.hpp"

namespace kovra::context {
namespace {

// Directive names in header order, and each directive's sources.
struct ParsedPolicy {
  std::vector<std::string> order;
  std::map<std::string, std::string> sources;
};

ParsedPolicy parse(const std::string& header) {
  ParsedPolicy parsed;
  std::size_t from = 0;
  while (from <= header.size()) {
    std::size_t end = header.find("; ", from);
    std::string entry = header.substr(from, end == std::string::npos ? std::string::npos : end - from);
    std::size_t space = entry.find(' ');
    parsed.order.push_back(entry.substr(0, space));
    parsed.sources[entry.substr(0, space)] = entry.substr(space + 1);
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return parsed;
}

TEST(SecurityPolicy, IndexHtmlHeaderHasEveryDirectiveWithItsSourcesInOrderAndTheScriptHashesLast) {
  Context context = build_context();
  context.assets.set_bootstrap_script("bootstrap");
  auto outcome = serve_asset(context.assets, context.security_policy, "/");
  const auto& header = *std::get<AssetResponse>(outcome).content_security_policy;

  std::string hashes;
  for (const auto& hash : context.assets.script_hashes("/index.html")) hashes += " " + hash;
  ASSERT_EQ(context.assets.script_hashes("/index.html").size(), 3u);
  std::map<std::string, std::string> expected = {
      {"connect-src", "'self' ipc: http://ipc.localhost http://localhost:8080 " + std::string(config::kBackendOrigin) +
                          " https://*.googleapis.com"},
      {"default-src", "'self' customprotocol: asset:"},
      {"script-src", "'self' 'unsafe-inline'" + hashes},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' asset: http://asset.localhost blob: data: https:"},
  };
  auto parsed = parse(header);
  EXPECT_EQ(parsed.sources, expected) << header;
  EXPECT_EQ(parsed.order.size(), 5u) << header;
}

TEST(SecurityPolicy, DirectiveOrderFollowsTheSeedWhileSourcesStayPut) {
  std::set<std::vector<std::string>> orders;
  std::set<std::map<std::string, std::string>> contents;
  for (std::uint8_t i = 0; i < 32; ++i) {
    HashSeed seed{};
    seed[0] = i;
    auto parsed = parse(policy_header(make_security_policy(config::security_policy(), seed)));
    orders.insert(parsed.order);
    contents.insert(parsed.sources);
  }
  EXPECT_GT(orders.size(), 1u) << "the directive order must not be fixed";
  EXPECT_EQ(contents.size(), 1u);
}

TEST(SecurityPolicy, PageSourcesBringSelfIntoADirectiveThatLacksIt) {
  constexpr std::string_view kInline[] = {"'unsafe-inline'"};
  const config::Directive directives[] = {{"script-src", kInline}};
  std::vector<std::string> nonces = {"42"}, hashes = {"'sha256-x'"};
  auto parsed = parse(policy_header(make_security_policy(directives), {nonces, hashes, {}, {}}));
  EXPECT_EQ(parsed.sources["script-src"], "'unsafe-inline' 'self' 'nonce-42' 'sha256-x'");
  EXPECT_EQ(parsed.sources.count("style-src"), 0u) << "no style nonces or hashes, no style-src";
}

}  // namespace
}  // namespace kovra::context
