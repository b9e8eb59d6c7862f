#include "auth/sessions.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "auth/tokens.hpp"
#include "http/api_error.hpp"

namespace kovra::service {
namespace {

std::string bearer_token(const std::string& authorization) {
  constexpr std::string_view prefix = "Bearer ";
  if (authorization.size() <= prefix.size() || authorization.compare(0, prefix.size(), prefix) != 0)
    throw ApiError(Failure::Unauthorized, "Missing bearer token");
  return authorization.substr(prefix.size());
}

std::string issue_access_token(Database& db, const ServiceConfig& config, const std::string& session_id,
                               std::int64_t now) {
  std::string token = new_secret_token();
  db.run("DELETE FROM access_tokens WHERE expires_at <= ?", now);
  db.run("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)", sha256_hex(token),
         session_id, now + config.access_token_seconds * 1000);
  return token;
}

IssuedTokens open_tokens(Database& db, const ServiceConfig& config, const std::string& session_id,
                         const std::string& user_id, std::int64_t now) {
  IssuedTokens tokens{user_id, "", new_secret_token(), config.access_token_seconds};
  db.run("DELETE FROM retired_refresh_tokens WHERE retired_at <= ?", now - config.refresh_token_seconds * 1000);
  db.run(
      "INSERT OR IGNORE INTO retired_refresh_tokens (token_hash, session_id, retired_at) "
      "SELECT refresh_hash, id, ? FROM sessions WHERE id = ? AND refresh_hash NOT LIKE 'pending:%'",
      now, session_id);
  db.run("UPDATE sessions SET refresh_hash = ?, refresh_expires_at = ? WHERE id = ?", sha256_hex(tokens.refresh_token),
         now + config.refresh_token_seconds * 1000, session_id);
  tokens.access_token = issue_access_token(db, config, session_id, now);
  return tokens;
}

// The successor of a refresh token, sealed under a key only that token's holder can derive.
using SealKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

SealKey key_from(const std::string& refresh_token) {
  static constexpr unsigned char kContext[] = "kovra refresh successor";
  SealKey key{};
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(refresh_token.data()),
                     refresh_token.size(), kContext, sizeof kContext - 1);
  return key;
}

std::string seal_successor(const std::string& successor, const std::string& refresh_token) {
  SealKey key = key_from(refresh_token);
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + successor.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(successor.data()),
                        successor.size(), out, key.data());
  sodium_memzero(key.data(), key.size());
  return sealed;
}

std::optional<std::string> open_successor(const std::string& sealed, const std::string& refresh_token) {
  constexpr std::size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (sealed.size() <= overhead) return std::nullopt;
  SealKey key = key_from(refresh_token);
  std::string successor(sealed.size() - overhead, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const bool opened =
      crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(successor.data()), in + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, in, key.data()) == 0;
  sodium_memzero(key.data(), key.size());
  if (!opened) return std::nullopt;
  return successor;
}

// A rotated-out token whose successor was never presented: the answer that carried the successor was lost (the
// client died before storing it), so the same successor is answered again. Anything else is a replay.
std::optional<IssuedTokens> answer_unused_successor(Database& db, const ServiceConfig& config,
                                                    const std::string& session_id, const std::string& sealed,
                                                    const std::string& refresh_token, std::int64_t now) {
  const auto successor = open_successor(sealed, refresh_token);
  if (!successor) return std::nullopt;
  auto session = db.query(
      "SELECT user_id, refresh_hash, refresh_expires_at FROM sessions WHERE id = ? AND "
      "revoked_at IS NULL",
      session_id);
  if (!session.step()) throw ApiError(Failure::Unauthorized, "Invalid refresh token");
  if (session.text(1) != sha256_hex(*successor)) return std::nullopt;
  if (session.integer(2) <= now) throw ApiError(Failure::Unauthorized, "Refresh token expired");
  return IssuedTokens{session.text(0), issue_access_token(db, config, session_id, now), *successor,
                      config.access_token_seconds};
}

void end_session(Database& db, const std::string& session_id, std::int64_t now) {
  db.run("UPDATE sessions SET revoked_at = COALESCE(revoked_at, ?) WHERE id = ?", now, session_id);
  db.run("DELETE FROM access_tokens WHERE session_id = ?", session_id);
}

// A key that names no device of the user (one not registered yet, or removed) binds nothing.
void bind_session_to_key(Database& db, const std::string& session_id, const std::string& user_id,
                         const std::string& device_public_key) {
  if (device_public_key.empty()) return;
  db.run(
      "INSERT OR IGNORE INTO device_sessions (device_id, session_id) SELECT id, ? FROM devices "
      "WHERE user_id = ? AND public_key = ?",
      session_id, user_id, device_public_key);
}

std::string session_of(Database& db, const std::string& authorization) {
  auto row =
      db.query("SELECT session_id FROM access_tokens WHERE token_hash = ?", sha256_hex(bearer_token(authorization)));
  return row.step() ? row.text(0) : std::string();
}

}  // namespace

std::string find_or_create_user(Database& db, const std::string& name, const std::string& email, std::int64_t now) {
  auto existing = db.query("SELECT id FROM users WHERE email = ?", email);
  if (existing.step()) return existing.text(0);
  std::string id = new_id();
  db.run("INSERT INTO users (id, name, email, created_at) VALUES (?, ?, ?, ?)", id, name, email, now);
  return id;
}

std::string create_linking_code(Database& db, const ServiceConfig& config, const std::string& user_id,
                                std::int64_t now) {
  std::string code = new_linking_code();
  db.run("DELETE FROM linking_codes WHERE expires_at <= ?", now);
  db.run("INSERT INTO linking_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)", sha256_hex(code), user_id,
         now + config.linking_code_seconds * 1000);
  return code;
}

IssuedTokens exchange_linking_code(Database& db, const ServiceConfig& config, const std::string& code,
                                   const std::string& device_public_key, std::int64_t now) {
  std::string normalised = code;
  std::transform(normalised.begin(), normalised.end(), normalised.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Transaction transaction(db);
  auto row =
      db.query("SELECT user_id, expires_at, used_at FROM linking_codes WHERE code_hash = ?", sha256_hex(normalised));
  if (!row.step()) throw ApiError(Failure::Unauthorized, "Invalid linking code");
  if (!row.is_null(2)) throw ApiError(Failure::Unauthorized, "Linking code already used");
  if (row.integer(1) <= now) throw ApiError(Failure::Unauthorized, "Linking code expired");
  std::string user_id = row.text(0);
  db.run("UPDATE linking_codes SET used_at = ? WHERE code_hash = ?", now, sha256_hex(normalised));
  std::string session_id = new_id();
  // The placeholder hash is replaced at once by open_tokens.
  db.run("INSERT INTO sessions (id, user_id, refresh_hash, refresh_expires_at) VALUES (?, ?, ?, 0)", session_id,
         user_id, "pending:" + session_id);
  IssuedTokens tokens = open_tokens(db, config, session_id, user_id, now);
  bind_session_to_key(db, session_id, user_id, device_public_key);
  transaction.commit();
  return tokens;
}

IssuedTokens refresh_session(Database& db, const ServiceConfig& config, const std::string& refresh_token,
                             const std::string& device_public_key, std::int64_t now) {
  Transaction transaction(db);
  auto row = db.query(
      "SELECT id, user_id, refresh_expires_at FROM sessions WHERE refresh_hash = ? AND revoked_at "
      "IS NULL",
      sha256_hex(refresh_token));
  if (!row.step()) {
    auto retired = db.query("SELECT session_id, sealed_successor FROM retired_refresh_tokens WHERE token_hash = ?",
                            sha256_hex(refresh_token));
    if (!retired.step()) throw ApiError(Failure::Unauthorized, "Invalid refresh token");
    const std::string session_id = retired.text(0);
    if (auto again = answer_unused_successor(db, config, session_id, retired.blob(1), refresh_token, now)) {
      bind_session_to_key(db, session_id, again->user_id, device_public_key);
      transaction.commit();
      return *again;
    }
    // A replayed token: whoever holds the current one may be the thief, so the whole session ends.
    end_session(db, session_id, now);
    transaction.commit();
    throw ApiError(Failure::Unauthorized, "Invalid refresh token");
  }
  if (row.integer(2) <= now) throw ApiError(Failure::Unauthorized, "Refresh token expired");
  IssuedTokens tokens = open_tokens(db, config, row.text(0), row.text(1), now);
  bind_session_to_key(db, row.text(0), row.text(1), device_public_key);
  db.run("UPDATE retired_refresh_tokens SET sealed_successor = ? WHERE token_hash = ?",
         Blob{seal_successor(tokens.refresh_token, refresh_token)}, sha256_hex(refresh_token));
  transaction.commit();
  return tokens;
}

std::string authenticate(Database& db, const std::string& authorization, std::int64_t now) {
  auto row = db.query(
      "SELECT s.user_id, a.expires_at, s.revoked_at FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
      "WHERE a.token_hash = ?",
      sha256_hex(bearer_token(authorization)));
  if (!row.step() || !row.is_null(2)) throw ApiError(Failure::Unauthorized, "Invalid access token");
  if (row.integer(1) <= now) throw ApiError(Failure::Unauthorized, "Access token expired");
  return row.text(0);
}

void revoke_session(Database& db, const std::string& authorization, std::int64_t now) {
  Transaction transaction(db);
  const std::string session_id = session_of(db, authorization);
  if (session_id.empty()) throw ApiError(Failure::Unauthorized, "Invalid access token");
  end_session(db, session_id, now);
  transaction.commit();
}

void bind_session_to_device(Database& db, const std::string& authorization, const std::string& device_id) {
  db.run(
      "INSERT OR IGNORE INTO device_sessions (device_id, session_id) SELECT ?, session_id FROM access_tokens "
      "WHERE token_hash = ?",
      device_id, sha256_hex(bearer_token(authorization)));
}

void end_device_sessions(Database& db, const std::string& device_id, std::int64_t now) {
  std::vector<std::string> bound;
  for (auto rows = db.query("SELECT session_id FROM device_sessions WHERE device_id = ?", device_id); rows.step();)
    bound.push_back(rows.text(0));
  for (const std::string& session_id : bound) end_session(db, session_id, now);
}

void end_other_sessions(Database& db, const std::string& user_id, const std::string& kept_authorization,
                        std::int64_t now) {
  const std::string kept = session_of(db, kept_authorization);
  std::vector<std::string> others;
  for (auto rows = db.query("SELECT id FROM sessions WHERE user_id = ? AND revoked_at IS NULL", user_id); rows.step();)
    if (rows.text(0) != kept) others.push_back(rows.text(0));
  for (const std::string& session_id : others) end_session(db, session_id, now);
}

}  // namespace kovra::service
