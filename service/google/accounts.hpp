#pragma once
// Service accounts known to the Google stand-in.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "db/database.hpp"

namespace kovra::service {

// Registers (or replaces) an account from a service-account key object: its
// `client_email`, `project_id` and either `public_key` (PEM) or `private_key`
// (PEM, PKCS#8), of which only the public half is kept. Throws
// std::invalid_argument with the reason.
void register_google_account(Database& db, const nlohmann::json& key);
void register_google_account_file(Database& db, const std::filesystem::path& path);

}  // namespace kovra::service
