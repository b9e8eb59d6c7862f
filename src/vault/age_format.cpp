#include "vault/age_format.hpp"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "vault/scrypt.hpp"
#include "vault/vault_parameters.hpp"

namespace kovra::vault {
namespace {

constexpr std::string_view kFormatPrefix = "age-encryption.org/";
constexpr std::string_view kVersionLine = "v1\n";
constexpr std::string_view kStanzaPrefix = "-> scrypt ";
constexpr std::string_view kMacPrefix = "--- ";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kScryptSaltSize = 16;
constexpr std::size_t kSaltChars = 22;        // unpadded base64 of 16 bytes
constexpr std::size_t kKeyChars = 43;         // unpadded base64 of 32 bytes
constexpr std::size_t kShortestHeader = 149;  // a one-digit work factor
constexpr std::size_t kNonceSize = 16;
constexpr std::size_t kTagSize = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr std::size_t kSealedChunkSize = kPayloadChunkSize + kTagSize;

using Key32 = SecretArray<32>;

const char* error_name(AgeError error) {
  switch (error) {
    case AgeError::BufferBadLength:
      return "BufferBadLength";
    case AgeError::UnknownFormat:
      return "UnknownFormat";
    case AgeError::UnsupportedAgeVersion:
      return "UnsupportedAgeVersion";
    case AgeError::UnsupportedAgeRecipient:
      return "UnsupportedAgeRecipient";
    case AgeError::BadAgeFormat:
      return "BadAgeFormat";
    case AgeError::WorkFactorTooBig:
      return "WorkFactorTooBig";
    case AgeError::BadFileKey:
      return "BadFileKey";
    case AgeError::BadHeaderMac:
      return "BadHeaderMac";
    case AgeError::BadChunk:
      return "BadChunk";
  }
  return "";
}

[[noreturn]] void fail(AgeError error) { throw AgeFailure(error); }

bool has_at(std::span<const std::uint8_t> data, std::size_t at, std::string_view text) {
  return data.size() >= at && data.size() - at >= text.size() &&
         std::equal(text.begin(), text.end(), data.begin() + at);
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Strict unpadded base64: exact length, canonical trailing bits, no whitespace.
bool decode_base64(std::span<const std::uint8_t> data, std::size_t at, std::size_t chars, std::span<std::uint8_t> out) {
  if (data.size() < at || data.size() - at < chars) return false;
  std::size_t written = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(out.data(), out.size(), reinterpret_cast<const char*>(data.data() + at), chars,
                                   nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return rc == 0 && written == out.size() && end == reinterpret_cast<const char*>(data.data() + at + chars);
}

void append_base64(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.size() - 1));
}

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

Key32 hkdf_sha256(const FileKey& ikm, std::span<const std::uint8_t> salt, std::string_view info) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  Key32 out;
  std::size_t out_len = out.size();
  // An absent salt is HashLen zero bytes (RFC 5869), which is what OpenSSL uses when none is set.
  const bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
                  (salt.empty() || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), int(salt.size())) > 0) &&
                  EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), int(ikm.size())) > 0 &&
                  EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                              int(info.size())) > 0 &&
                  EVP_PKEY_derive(ctx.get(), out.data(), &out_len) > 0 && out_len == out.size();
  if (!ok) throw std::runtime_error("HKDF-SHA256 failed");
  return out;
}

Key32 scrypt_wrap_key(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                      unsigned work_factor) {
  std::vector<std::uint8_t> labelled(kScryptLabel.begin(), kScryptLabel.end());
  labelled.insert(labelled.end(), salt.begin(), salt.end());
  Key32 key;
  scrypt(passphrase, labelled, work_factor, kScryptR, kScryptP, key.bytes);
  return key;
}

void header_mac(std::span<const std::uint8_t> header, const FileKey& file_key, std::uint8_t* mac) {
  const Key32 mac_key = hkdf_sha256(file_key, {}, "header");
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, mac_key.data(), mac_key.size());
  crypto_auth_hmacsha256_update(&state, header.data(), header.size());
  crypto_auth_hmacsha256_final(&state, mac);
  wipe(&state, sizeof state);
}

std::array<std::uint8_t, 12> chunk_nonce(std::uint64_t counter, bool final) {
  std::array<std::uint8_t, 12> nonce{};
  for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  nonce[11] = final ? 1 : 0;
  return nonce;
}

}  // namespace

AgeFailure::AgeFailure(AgeError error) : std::runtime_error(error_name(error)), error_(error) {}

AgeFailure::AgeFailure(AgeError error, unsigned required_work_factor)
    : std::runtime_error(std::string(error_name(error)) + " { required: " + std::to_string(required_work_factor) +
                         ", allowed: " + std::to_string(kMaxScryptWorkFactor) + " }"),
      error_(error) {}

std::vector<std::uint8_t> age_encrypt(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> passphrase,
                                      std::uint8_t work_factor) {
  ensure_sodium();
  if (work_factor < 1 || work_factor > kMaxScryptWorkFactor)
    throw std::invalid_argument("scrypt work factor out of range");
  std::array<std::uint8_t, kScryptSaltSize> salt;
  FileKey file_key;
  std::array<std::uint8_t, kNonceSize> nonce;
  randombytes_buf(salt.data(), salt.size());
  randombytes_buf(file_key.data(), file_key.size());
  randombytes_buf(nonce.data(), nonce.size());

  std::array<std::uint8_t, kFileKeySize + kTagSize> wrapped;
  {
    const Key32 wrap_key = scrypt_wrap_key(passphrase, salt, work_factor);
    const std::array<std::uint8_t, 12> zero_nonce{};
    crypto_aead_chacha20poly1305_ietf_encrypt(wrapped.data(), nullptr, file_key.data(), file_key.size(), nullptr, 0,
                                              nullptr, zero_nonce.data(), wrap_key.data());
  }

  const std::size_t chunks = std::max<std::size_t>(1, (plaintext.size() + kPayloadChunkSize - 1) / kPayloadChunkSize);
  std::vector<std::uint8_t> out;
  out.reserve(kShortestHeader + 2 + kNonceSize + plaintext.size() + chunks * kTagSize);
  append(out, kFormatPrefix);
  append(out, kVersionLine);
  append(out, kStanzaPrefix);
  append_base64(out, salt);
  append(out, " " + std::to_string(work_factor) + "\n");
  append_base64(out, wrapped);
  append(out, "\n---");
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac;
  header_mac(out, file_key, mac.data());
  append(out, " ");
  append_base64(out, mac);
  append(out, "\n");

  out.insert(out.end(), nonce.begin(), nonce.end());
  const Key32 payload_key = hkdf_sha256(file_key, nonce, "payload");
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t begin = i * kPayloadChunkSize;
    const std::size_t length = std::min(kPayloadChunkSize, plaintext.size() - begin);
    const auto chunk_iv = chunk_nonce(i, i + 1 == chunks);
    const std::size_t at = out.size();
    out.resize(at + length + kTagSize);
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, nullptr, plaintext.data() + begin, length, nullptr, 0,
                                              nullptr, chunk_iv.data(), payload_key.data());
  }
  return out;
}

SecretBytes age_decrypt(std::span<const std::uint8_t> file, std::span<const std::uint8_t> passphrase) {
  ensure_sodium();
  if (file.size() < kShortestHeader) fail(AgeError::BufferBadLength);
  if (!has_at(file, 0, kFormatPrefix)) fail(AgeError::UnknownFormat);
  std::size_t pos = kFormatPrefix.size();
  if (!has_at(file, pos, kVersionLine)) fail(AgeError::UnsupportedAgeVersion);
  pos += kVersionLine.size();
  if (!has_at(file, pos, kStanzaPrefix)) fail(AgeError::UnsupportedAgeRecipient);
  pos += kStanzaPrefix.size();

  std::array<std::uint8_t, kScryptSaltSize> salt;
  if (!decode_base64(file, pos, kSaltChars, salt)) fail(AgeError::BadAgeFormat);
  pos += kSaltChars;
  // A work factor is one or two decimal digits without a leading zero, as age writes it.
  if (file[pos] != ' ' || !is_digit(file[pos + 1]) || file[pos + 1] == '0') fail(AgeError::BadAgeFormat);
  unsigned work_factor = file[pos + 1] - '0';
  pos += 2;
  if (is_digit(file[pos])) {
    if (file.size() < kShortestHeader + 1) fail(AgeError::BufferBadLength);
    work_factor = work_factor * 10 + (file[pos] - '0');
    ++pos;
  }
  if (file[pos] != '\n') fail(AgeError::BadAgeFormat);
  ++pos;
  if (work_factor > kMaxScryptWorkFactor) throw AgeFailure(AgeError::WorkFactorTooBig, work_factor);

  std::array<std::uint8_t, kFileKeySize + kTagSize> wrapped;
  if (!decode_base64(file, pos, kKeyChars, wrapped) || file[pos + kKeyChars] != '\n') fail(AgeError::BadAgeFormat);
  pos += kKeyChars + 1;

  FileKey file_key;
  {
    const Key32 wrap_key = scrypt_wrap_key(passphrase, salt, work_factor);
    const std::array<std::uint8_t, 12> zero_nonce{};
    if (crypto_aead_chacha20poly1305_ietf_decrypt(file_key.data(), nullptr, nullptr, wrapped.data(), wrapped.size(),
                                                  nullptr, 0, zero_nonce.data(), wrap_key.data()) != 0)
      fail(AgeError::BadFileKey);
  }
  pos = verify_mac_line(file, pos, file_key);
  return decrypt_payload(file.subspan(pos), file_key);
}

std::size_t verify_mac_line(std::span<const std::uint8_t> file, std::size_t mac_line_at, const FileKey& file_key) {
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac;
  std::size_t pos = mac_line_at;
  if (!has_at(file, pos, kMacPrefix)) fail(AgeError::BadAgeFormat);
  pos += kMacPrefix.size();
  if (!decode_base64(file, pos, kKeyChars, mac)) fail(AgeError::BadAgeFormat);
  pos += kKeyChars;
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> expected;
  header_mac(file.first(mac_line_at + 3), file_key, expected.data());
  if (sodium_memcmp(mac.data(), expected.data(), mac.size()) != 0) fail(AgeError::BadHeaderMac);
  if (!has_at(file, pos, "\n")) fail(AgeError::BadAgeFormat);
  return pos + 1;
}

SecretBytes decrypt_payload(std::span<const std::uint8_t> payload, const FileKey& file_key) {
  ensure_sodium();
  if (payload.size() < kNonceSize + kTagSize) fail(AgeError::BufferBadLength);
  const auto nonce = payload.first(kNonceSize);
  const auto sealed = payload.subspan(kNonceSize);
  const std::size_t chunks = (sealed.size() + kSealedChunkSize - 1) / kSealedChunkSize;
  const std::size_t last = sealed.size() - (chunks - 1) * kSealedChunkSize;
  if (last < kTagSize || (last == kTagSize && chunks > 1)) fail(AgeError::BufferBadLength);

  const Key32 payload_key = hkdf_sha256(file_key, nonce, "payload");
  SecretBytes plaintext(sealed.size() - chunks * kTagSize);
  for (std::size_t i = 0; i < chunks; ++i) {
    const bool final = i + 1 == chunks;
    const std::size_t length = final ? last : kSealedChunkSize;
    const auto chunk_iv = chunk_nonce(i, final);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data() + i * kPayloadChunkSize, nullptr, nullptr,
                                                  sealed.data() + i * kSealedChunkSize, length, nullptr, 0,
                                                  chunk_iv.data(), payload_key.data()) != 0)
      fail(AgeError::BadChunk);
  }
  return plaintext;
}

}  // namespace kovra::vault
