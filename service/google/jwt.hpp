#pragma once
// Compact JSON Web Tokens (RFC 7519) signed with RS256 (RFC 7518, section 3.3).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kovra::service {

struct JwtParts {
  nlohmann::json header;
  nlohmann::json claims;
  std::string signing_input;  // base64url(header) "." base64url(claims)
  std::string signature;
};

// Splits and decodes without checking the signature; nothing when malformed.
std::optional<JwtParts> parse_jwt(const std::string& token);

// RSASSA-PKCS1-v1_5 over SHA-256 with an RSA public key in PEM form.
bool rs256_signature_valid(const std::string& public_key_pem, const JwtParts& parts);

}  // namespace kovra::service
