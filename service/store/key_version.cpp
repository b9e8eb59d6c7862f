#include "store/key_version.hpp"

#include <algorithm>
#include <cctype>

#include "http/api_error.hpp"

namespace kovra::service {

std::optional<std::int64_t> named_key_version(const json& body) {
  auto it = body.find("keyVersion");
  if (it == body.end() || it->is_null()) return std::nullopt;
  return required_integer(body, "keyVersion");
}

std::optional<std::int64_t> named_key_version(const std::string& form_text) {
  if (form_text.empty()) return std::nullopt;
  if (form_text.size() > 15 ||
      !std::all_of(form_text.begin(), form_text.end(), [](unsigned char c) { return std::isdigit(c); }))
    throw ApiError(Failure::BadRequest, "Form field 'keyVersion' must be a decimal integer");
  return std::stoll(form_text);
}

void require_current_key_version(Database& db, const std::string& project_id, std::optional<std::int64_t> named) {
  if (!named) return;
  auto row = db.query("SELECT key_version FROM projects WHERE id = ?", project_id);
  if (row.step() && row.integer(0) != *named)
    throw ApiError(Failure::Conflict, "The project key was rotated since this was encrypted (key version " +
                                          std::to_string(*named) + ", now " + std::to_string(row.integer(0)) + ")");
}

}  // namespace kovra::service
