#include "vault/vault_state.hpp"

#include <sodium.h>

#include <algorithm>

#include "vault/hex_text.hpp"

namespace kovra::vault {

ClientId client_id(std::string_view name) {
  ensure_sodium();
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  crypto_auth_hmacsha512_state state;
  SecretArray<crypto_auth_hmacsha512_BYTES> mac;
  crypto_auth_hmacsha512_init(&state, bytes, name.size());
  crypto_auth_hmacsha512_update(&state, bytes, name.size());
  crypto_auth_hmacsha512_final(&state, mac.data());
  wipe(&state, sizeof state);
  ClientId id;
  std::copy_n(mac.data(), id.size(), id.begin());
  return id;
}

std::string debug_form(const ClientId& id) { return "ClientId(" + lower_hex(id) + ")"; }

}  // namespace kovra::vault
