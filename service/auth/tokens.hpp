#pragma once
// Random identifiers and secrets, and the hashing they are stored under.
#include <optional>
#include <string>
#include <string_view>

namespace kovra::service {

// Random UUID, version 4 text.
std::string new_id();
// 32 random bytes, base64url without padding.
std::string new_secret_token();
// "xxxx-xxxx-xxxx", lowercase hex.
std::string new_linking_code();

std::string sha256_hex(std::string_view data);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace kovra::service
