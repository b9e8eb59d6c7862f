#pragma once
// Writes that carry something encrypted under the project key (a file key, a Secret Manager credential, a
// team's copy of the project key, configuration values) may name the key version they were made under, in the
// extension field `keyVersion`. One made under a retired key could not be opened after the rotation, so it is
// refused; a request that names no version is taken as before.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

// The body's `keyVersion`, if it names one; 400 when it is not an integer.
std::optional<std::int64_t> named_key_version(const json& body);
// The same, from a form part's decimal text ("" when the part is missing).
std::optional<std::int64_t> named_key_version(const std::string& form_text);

// 409 when a version is named and it is not the project's current one. Call inside the write's transaction,
// so that no rotation commits between the check and the write.
void require_current_key_version(Database& db, const std::string& project_id, std::optional<std::int64_t> named);

}  // namespace kovra::service
