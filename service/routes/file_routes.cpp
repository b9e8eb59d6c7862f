// A project's files: upload, download and deletion.
#include <algorithm>
#include <cctype>

#include "access/rules.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/key_version.hpp"
#include "store/records.hpp"
#include "store/rotations.hpp"

namespace kovra::service {
namespace {

// Returns a multipart field's content. A missing optional field comes back as an empty string, so
// callers cannot tell an absent field from an empty one.
std::string form_field(const httplib::Request& request, const char* name, bool required) {
  if (!request.has_file(name)) {
    if (required) throw ApiError(Failure::BadRequest, std::string("Missing form field '") + name + "'");
    return "";
  }
  return request.get_file_value(name).content;
}

// Accepts exactly 64 hex digits in either case. The cast to unsigned char keeps std::isxdigit
// defined for bytes above 127.
bool is_sha256_hex(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

json upload(RequestContext& context) {
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  const httplib::Request& request = context.request;
  // The form check and the manager check run before any field is read, so a caller without rights
  // learns nothing about which fields are wrong.
  if (!request.is_multipart_form_data()) throw ApiError(Failure::BadRequest, "Expected a multipart form");
  require_project_manager(db, project_id, context.user_id);

  const std::string data = form_field(request, "file", true);
  // The file size is checked before the other fields, so an oversized upload fails with
  // PayloadTooLarge even if other fields are also bad.
  if (data.size() > context.config.max_upload_bytes) throw ApiError(Failure::PayloadTooLarge, "File too large");
  std::string name = form_field(request, "name", true);
  std::string encrypted_fek = form_field(request, "encryptedFek", true);
  std::string checksum = form_field(request, "checksum", true);
  std::string mime_type = form_field(request, "mimeType", false);
  std::string size_text = form_field(request, "originalSize", true);
  if (name.empty() || encrypted_fek.empty())
    throw ApiError(Failure::BadRequest, "Form fields 'name' and 'encryptedFek' must not be empty");
  if (!is_sha256_hex(checksum)) throw ApiError(Failure::BadRequest, "Form field 'checksum' must be SHA-256 hex");
  // Lowercasing after validation stores every checksum in one case, so 64 hex digits sent in
  // uppercase come back lowercase on download.
  std::transform(checksum.begin(), checksum.end(), checksum.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // At most 15 decimal digits keeps the value below 10^15, so the std::stoll calls below cannot go
  // out of range. Signs, spaces and empty text are refused.
  if (size_text.empty() || size_text.size() > 15 ||
      !std::all_of(size_text.begin(), size_text.end(), [](unsigned char c) { return std::isdigit(c); }))
    throw ApiError(Failure::BadRequest, "Form field 'originalSize' must be a decimal byte count");
  if (mime_type.empty()) mime_type = "application/octet-stream";
  const auto key_version = named_key_version(form_field(request, "keyVersion", false));

  std::string id = new_id();
  Transaction transaction(db);
  // The key version check, the insert and the stale mark share one transaction, so they see one
  // state and commit together or not at all.
  require_current_key_version(db, project_id, key_version);
  db.run(
      "INSERT INTO project_files (id, project_id, name, data, encrypted_fek, checksum, mime_type, original_size, "
      "uploaded_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, project_id, name, Blob{data}, encrypted_fek, checksum, mime_type, std::stoll(size_text), context.user_id,
      context.now);
  mark_rotation_stale(db, project_id, context.now);
  transaction.commit();
  // The reply repeats the stored values rather than reading the row back. sizeBytes is the
  // client-reported original size, not the length of the stored data.
  return {{"id", id},
          {"name", name},
          {"sizeBytes", std::stoll(size_text)},
          {"uploadedBy", name_only(db, context.user_id)},
          {"createdAt", iso_time(context.now)}};
}

// The file must exist in the project the path names.
void require_file(Database& db, const std::string& project_id, const std::string& file_id) {
  // Matching on both ids makes a file of another project look missing, so access to one project
  // does not reach another project's file through its path.
  if (!db.query("SELECT 1 FROM project_files WHERE id = ? AND project_id = ?", file_id, project_id).step())
    throw ApiError(Failure::NotFound, "File not found");
}

json file_list(RequestContext& context) {
  const std::string project_id = context.capture("project");
  require_project(context.db, project_id, context.user_id);
  json list = json::array();
  // Rows come in upload order, with rowid breaking ties between files created at the same instant.
  // uploaded_by may be null and goes to name_only as an optional.
  for (auto rows = context.db.query(
           "SELECT id, name, original_size, uploaded_by, created_at FROM project_files WHERE project_id = ? "
           "ORDER BY created_at, rowid",
           project_id);
       rows.step();)
    list.push_back({{"id", rows.text(0)},
                    {"name", rows.text(1)},
                    {"sizeBytes", rows.integer(2)},
                    {"uploadedBy", name_only(context.db, rows.optional_text(3))},
                    {"createdAt", iso_time(rows.integer(4))}});
  return list;
}

json download(RequestContext& context) {
  const std::string project_id = context.capture("project");
  const std::string file_id = context.capture("file");
  require_project(context.db, project_id, context.user_id);
  require_file(context.db, project_id, file_id);
  // require_file has already checked that the row exists, so the step's result is not tested again
  // here.
  auto row = context.db.query("SELECT data, encrypted_fek, checksum, name FROM project_files WHERE id = ?", file_id);
  row.step();
  return {{"data", base64_encode(row.blob(0))},
          {"encryptedFek", row.text(1)},
          {"checksum", row.text(2)},
          {"name", row.text(3)}};
}

json delete_file(RequestContext& context) {
  const std::string project_id = context.capture("project");
  const std::string file_id = context.capture("file");
  // Deleting needs a project manager, while listing, downloading and reading keys need only
  // project access.
  require_project_manager(context.db, project_id, context.user_id);
  require_file(context.db, project_id, file_id);
  context.db.run("DELETE FROM project_files WHERE id = ?", file_id);
  return json::object();
}

// Returns only each file's id and sealed key, in the same order as the file list, without the file
// data.
json file_keys(RequestContext& context) {
  const std::string project_id = context.capture("project");
  require_project(context.db, project_id, context.user_id);
  json list = json::array();
  for (auto rows = context.db.query(
           "SELECT id, encrypted_fek FROM project_files WHERE project_id = ? ORDER BY created_at, rowid", project_id);
       rows.step();)
    list.push_back({{"id", rows.text(0)}, {"encryptedFek", rows.text(1)}});
  return list;
}

}  // namespace

void add_file_routes(Api& api) {
  api.get("/projects/{project}/files", file_list);
  api.post("/projects/{project}/files", upload);
  api.get("/projects/{project}/files/{file}", download);
  api.del("/projects/{project}/files/{file}", delete_file);
  api.get("/projects/{project}/files-feks", file_keys);
}

}  // namespace kovra::service
