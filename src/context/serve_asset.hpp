#pragma once
// The shell's answer to a request of the web view for a path of the app's origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/asset_table.hpp"
#include "context/security_policy.hpp"

namespace kovra::context {

// Placeholders a page may carry; each occurrence becomes a fresh random nonce that the
// page's policy then allows.
inline constexpr std::string_view kScriptNonceToken = "__KOVRA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__KOVRA_STYLE_NONCE__";

// Served with status 200.
struct AssetResponse {
  std::string key;  // the asset that answered, after the fallbacks
  std::string mime_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

struct AssetNotFound {
  std::string message;  // "asset not found: " + the decoded path
};

// Drops one trailing "/", percent-decodes (invalid UTF-8 becomes U+FFFD) and drops the leading
// "/"; the empty path is "index.html".
std::string normalize_request_path(std::string_view request_path);

// Tries the path, then path + ".html", path + "/index.html", then "index.html".
std::variant<AssetResponse, AssetNotFound> serve_asset(const AssetTable& assets, const SecurityPolicy& policy,
                                                       std::string_view request_path);

}  // namespace kovra::context
