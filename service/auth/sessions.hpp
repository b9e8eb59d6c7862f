#pragma once
// Accounts, linking codes and token sessions. A session holds one refresh token
// (replaced on every refresh) and the access tokens issued under it.
#include <cstdint>
#include <string>

#include "db/database.hpp"
#include "settings.hpp"

namespace kovra::service {

struct IssuedTokens {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;  // seconds
};

// A returning e-mail address (any letter case) is the same user.
std::string find_or_create_user(Database& db, const std::string& name, const std::string& email, std::int64_t now);

std::string create_linking_code(Database& db, const ServiceConfig& config, const std::string& user_id,
                                std::int64_t now);

// Consumes the code and opens a session; 401 when unknown, used or expired. `device_public_key` (empty when the
// install holds none yet) binds the session to the user's device with that key.
IssuedTokens exchange_linking_code(Database& db, const ServiceConfig& config, const std::string& code,
                                   const std::string& device_public_key, std::int64_t now);

// Replaces the refresh token. A rotated-out token is answered again with its successor (and a new access token)
// while that successor has never been presented; after that it is a replay, which ends the session.
// `device_public_key` binds the session as at the exchange, so a restored session is bound too.
IssuedTokens refresh_session(Database& db, const ServiceConfig& config, const std::string& refresh_token,
                             const std::string& device_public_key, std::int64_t now);

// The user id behind an "Authorization: Bearer" header; 401 otherwise.
std::string authenticate(Database& db, const std::string& authorization, std::int64_t now);

// Revokes the session of the bearer token: its access tokens and refresh token.
void revoke_session(Database& db, const std::string& authorization, std::int64_t now);

// Binds the bearer token's session to the device its install registered with that token. A session keeps every
// device it was bound to: removing any of them ends it.
void bind_session_to_device(Database& db, const std::string& authorization, const std::string& device_id);

// Ends every session bound to the device. Runs inside the caller's transaction, before the device is removed.
void end_device_sessions(Database& db, const std::string& device_id, std::int64_t now);

// Ends every session of the user but the one of `kept_authorization`, bound to a device or not.
void end_other_sessions(Database& db, const std::string& user_id, const std::string& kept_authorization,
                        std::int64_t now);

}  // namespace kovra::service
