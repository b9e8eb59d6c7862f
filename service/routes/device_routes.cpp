// The user's devices: registering, approving, removing, and the sessions bound to them.
#include <vector>

#include "auth/sessions.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/records.hpp"

namespace kovra::service {
namespace {

json device_record(const Statement& row) {
  json device{
      {"id", row.text(0)}, {"name", row.text(1)}, {"publicKey", row.text(2)}, {"lastActive", iso_time(row.integer(4))}};
  put_optional(device, "encryptedMasterKey", row.optional_text(3));
  return device;
}

constexpr const char* kDeviceColumns = "SELECT id, name, public_key, encrypted_master_key, last_active FROM devices ";

// The device must exist and belong to the signed-in user.
void require_own_device(Database& db, const std::string& device_id, const std::string& user_id) {
  auto row = db.query("SELECT user_id FROM devices WHERE id = ?", device_id);
  if (!row.step()) throw ApiError(Failure::NotFound, "Device not found");
  if (row.text(0) != user_id) throw ApiError(Failure::Forbidden, "This device belongs to another user");
}

}  // namespace

void add_device_routes(Api& api) {
  api.get("/devices", [](RequestContext& context) {
    json list = json::array();
    for (auto rows = context.db.query(std::string(kDeviceColumns) + "WHERE user_id = ? ORDER BY last_active, rowid",
                                      context.user_id);
         rows.step();)
      list.push_back(device_record(rows));
    return list;
  });

  // Registering a public key again updates that device instead of adding a second one.
  api.post("/devices", [](RequestContext& context) {
    const json& body = context.body();
    std::string name = required_text(body, "name");
    std::string public_key = required_key_text(body, "publicKey");
    auto sealed = optional_text(body, "encryptedMasterKey");
    Database& db = context.db;
    Transaction transaction(db);
    auto existing =
        db.query("SELECT id FROM devices WHERE user_id = ? AND public_key = ?", context.user_id, public_key);
    std::string id;
    if (existing.step()) {
      id = existing.text(0);
      db.run(
          "UPDATE devices SET name = ?, encrypted_master_key = COALESCE(?, encrypted_master_key), last_active = ? "
          "WHERE id = ?",
          name, sealed, context.now, id);
    } else {
      id = new_id();
      db.run(
          "INSERT INTO devices (id, user_id, name, public_key, encrypted_master_key, last_active) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          id, context.user_id, name, public_key, sealed, context.now);
    }
    // The install that registers its device with this token holds the session: removing the device ends it.
    bind_session_to_device(db, context.request.get_header_value("Authorization"), id);
    transaction.commit();
    auto row = db.query(std::string(kDeviceColumns) + "WHERE id = ?", id);
    row.step();
    return device_record(row);
  });

  api.put("/devices/{device}", [](RequestContext& context) {
    const std::string device_id = context.capture("device");
    std::string sealed = required_nonblank(context.body(), "encryptedMasterKey");
    require_own_device(context.db, device_id, context.user_id);
    context.db.run("UPDATE devices SET encrypted_master_key = ? WHERE id = ?", sealed, device_id);
    return json::object();
  });

  api.del("/devices/{device}", [](RequestContext& context) {
    const std::string device_id = context.capture("device");
    require_own_device(context.db, device_id, context.user_id);
    Transaction transaction(context.db);
    end_device_sessions(context.db, device_id, context.now);
    context.db.run("DELETE FROM devices WHERE id = ?", device_id);
    transaction.commit();
    return json::object();
  });

  api.del("/devices", [](RequestContext& context) {
    Transaction transaction(context.db);
    // The caller resets its identity and registers anew; every other session of the account ends, so that no
    // install keeps working with the identity being replaced.
    end_other_sessions(context.db, context.user_id, context.request.get_header_value("Authorization"), context.now);
    context.db.run("DELETE FROM devices WHERE user_id = ?", context.user_id);
    context.db.run("INSERT OR IGNORE INTO identity_resets (user_id) VALUES (?)", context.user_id);
    transaction.commit();
    return json::object();
  });
}

}  // namespace kovra::service
