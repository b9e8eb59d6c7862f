#pragma once
// The Content-Security-Policy as the shell serves it: a hash map from directive name to its
// space-separated sources. The map is seeded per process, so the directive order of the header
// changes from run to run and means nothing; the sources within a directive keep their order.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/app_config.hpp"
#include "context/perfect_hash.hpp"

namespace kovra::context {

// Random once per process.
const HashSeed& process_hash_seed();

struct SeededHash {
  HashSeed seed;
  std::size_t operator()(const std::string& text) const;
};

using SecurityPolicy = std::unordered_map<std::string, std::string, SeededHash>;

SecurityPolicy make_security_policy(std::span<const config::Directive> directives,
                                    const HashSeed& seed = process_hash_seed());

// What a page adds to the policy: one nonce source per replaced token, then the hash sources.
struct PageSources {
  std::span<const std::string> script_nonces;
  std::span<const std::string> script_hashes;
  std::span<const std::string> style_nonces;
  std::span<const std::string> style_hashes;
};

// The "Content-Security-Policy" header value: "<name> <sources>" entries joined by "; ".
std::string policy_header(const SecurityPolicy& policy, const PageSources& page = {});

}  // namespace kovra::context
