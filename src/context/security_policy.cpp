#include "context/security_policy.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kovra::context {

namespace {

bool has_source(std::string_view sources, std::string_view wanted) {
  std::istringstream words{std::string(sources)};
  for (std::string word; words >> word;)
    if (word == wanted) return true;
  return false;
}

void append_source(std::string& sources, std::string_view source) {
  if (!sources.empty()) sources += ' ';
  sources += source;
}

// Nonces and hashes only count when "'self'" stays allowed beside them.
void add_page_sources(SecurityPolicy& policy, const std::string& directive, std::span<const std::string> nonces,
                      std::span<const std::string> hashes) {
  if (nonces.empty() && hashes.empty()) return;
  std::string& sources = policy[directive];
  if (!has_source(sources, "'self'")) append_source(sources, "'self'");
  for (const auto& nonce : nonces) append_source(sources, "'nonce-" + nonce + "'");
  for (const auto& hash : hashes) append_source(sources, hash);
}

}  // namespace

const HashSeed& process_hash_seed() {
  static const HashSeed seed = [] {
    if (sodium_init() < 0) std::abort();
    HashSeed fresh;
    randombytes_buf(fresh.data(), fresh.size());
    return fresh;
  }();
  return seed;
}

std::size_t SeededHash::operator()(const std::string& text) const {
  unsigned char out[crypto_shorthash_siphash24_BYTES];
  crypto_shorthash_siphash24(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), seed.data());
  std::uint64_t value;
  static_assert(sizeof value == sizeof out);
  std::memcpy(&value, out, sizeof value);
  return static_cast<std::size_t>(value);
}

SecurityPolicy make_security_policy(std::span<const config::Directive> directives, const HashSeed& seed) {
  SecurityPolicy policy(directives.size(), SeededHash{seed});
  for (const auto& directive : directives) {
    std::string sources;
    for (auto source : directive.sources) append_source(sources, source);
    policy.emplace(std::string(directive.name), std::move(sources));
  }
  return policy;
}

std::string policy_header(const SecurityPolicy& policy, const PageSources& page) {
  SecurityPolicy served = policy;
  add_page_sources(served, "script-src", page.script_nonces, page.script_hashes);
  add_page_sources(served, "style-src", page.style_nonces, page.style_hashes);
  std::string header;
  for (const auto& [name, sources] : served) {
    if (!header.empty()) header += "; ";
    header += name + " " + sources;
  }
  return header;
}

}  // namespace kovra::context
