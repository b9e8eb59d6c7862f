#include "context/serve_asset.hpp"

#include <glib.h>
#include <sodium.h>

#include <memory>

#include "context/mime_type.hpp"

namespace kovra::context {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

std::string valid_utf8(const std::string& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                  &g_free);
  return valid.get();
}

std::string random_nonce() {
  std::uint64_t value;
  randombytes_buf(&value, sizeof value);
  return std::to_string(value);
}

// Replaces every token in the page and returns the nonces in page order.
std::vector<std::string> replace_nonce_tokens(std::vector<std::uint8_t>& page, std::string_view token) {
  std::vector<std::string> nonces;
  std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
  if (text.find(token) == std::string_view::npos) return nonces;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(token, from)) != std::string_view::npos; from = at + token.size()) {
    out.append(text.substr(from, at - from));
    nonces.push_back(random_nonce());
    out += nonces.back();
  }
  out.append(text.substr(from));
  page.assign(out.begin(), out.end());
  return nonces;
}

}  // namespace

std::string normalize_request_path(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = valid_utf8(percent_decode(request_path));
  if (path.starts_with('/')) path.erase(0, 1);
  return path.empty() ? "index.html" : path;
}

std::variant<AssetResponse, AssetNotFound> serve_asset(const AssetTable& assets, const SecurityPolicy& policy,
                                                       std::string_view request_path) {
  const std::string path = normalize_request_path(request_path);
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    auto body = assets.get(key);
    if (!body) continue;
    AssetResponse response{key, mime_type_for(key, *body), std::move(*body), std::nullopt};
    if (key.ends_with(".html")) {
      auto script_nonces = replace_nonce_tokens(response.body, kScriptNonceToken);
      auto style_nonces = replace_nonce_tokens(response.body, kStyleNonceToken);
      auto script_hashes = assets.script_hashes(key);
      response.content_security_policy = policy_header(policy, {script_nonces, script_hashes, style_nonces, {}});
    }
    return response;
  }
  return AssetNotFound{"asset not found: " + path};
}

}  // namespace kovra::context
