#pragma once
// CSP hash sources: "'sha256-" + base64 of the SHA-256 digest + "'", 53 characters in all.
#include <string>
#include <string_view>

namespace kovra::context {

std::string csp_sha256_source(std::string_view script);

}  // namespace kovra::context
