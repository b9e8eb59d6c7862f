#include "google/jwt.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "auth/tokens.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {
namespace {

std::optional<nlohmann::json> decode_object(const std::string& segment) {
  auto text = base64url_decode(segment);
  if (!text) return std::nullopt;
  auto value = parse_json_bounded(*text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<JwtParts> parse_jwt(const std::string& token) {
  auto first = token.find('.');
  if (first == std::string::npos) return std::nullopt;
  auto second = token.find('.', first + 1);
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return std::nullopt;
  auto header = decode_object(token.substr(0, first));
  auto claims = decode_object(token.substr(first + 1, second - first - 1));
  auto signature = base64url_decode(token.substr(second + 1));
  if (!header || !claims || !signature) return std::nullopt;
  return JwtParts{std::move(*header), std::move(*claims), token.substr(0, second), std::move(*signature)};
}

bool rs256_signature_valid(const std::string& public_key_pem, const JwtParts& parts) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())), BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(parts.signature.data()),
                          parts.signature.size(), reinterpret_cast<const unsigned char*>(parts.signing_input.data()),
                          parts.signing_input.size()) == 1;
}

}  // namespace kovra::service
