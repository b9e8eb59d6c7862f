#include "store/config_items.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "json_text/json_string.hpp"

namespace kovra::service {
namespace {

using json_text::append_json_string;

ItemFields parse_item(const json& item, const std::string& project_id) {
  if (!item.is_object()) throw ApiError(Failure::BadRequest, "Each item must be an object");
  ItemFields fields{required_nonblank(item, "id"),
                    required_text(item, "name"),
                    required_text(item, "value"),
                    required_bool(item, "sensitive"),
                    required_integer(item, "position"),
                    optional_text(item, "category"),
                    optional_text(item, "secretManagerName"),
                    optional_text(item, "secretManagerConfigId"),
                    optional_text(item, "secretManagerVersion"),
                    optional_text(item, "secretManagerLastSyncAt")};
  if (auto owner = optional_text(item, "projectId"); owner && *owner != project_id)
    throw ApiError(Failure::BadRequest, "Item " + fields.id + " belongs to another project");
  return fields;
}

constexpr const char* kFieldColumns =
    "id, name, value, sensitive, position, category, secret_manager_name, secret_manager_config_id, "
    "secret_manager_version, secret_manager_last_sync_at";

ItemFields read_fields(const Statement& row) {
  return {row.text(0),          row.text(1),          row.text(2),          row.boolean(3),       row.integer(4),
          row.optional_text(5), row.optional_text(6), row.optional_text(7), row.optional_text(8), row.optional_text(9)};
}

template <class... Rest>
Statement& bind_fields(Statement& statement, const ItemFields& f, const Rest&... rest) {
  return statement.bind_all(f.name, f.value, f.sensitive, f.position, f.category, f.secret_manager_name,
                            f.secret_manager_config_id, f.secret_manager_version, f.secret_manager_last_sync_at,
                            rest...);
}

// SHA-256 hex over the list in position order, then id order: the hash of the JSON text of an array
// holding one array of the client's fields per item (missing texts as "").
std::string checksum_of(std::vector<const ItemFields*> items) {
  std::sort(items.begin(), items.end(), [](const ItemFields* a, const ItemFields* b) {
    return std::tie(a->position, a->id) < std::tie(b->position, b->id);
  });
  std::string text = "[";
  for (const ItemFields* f : items) {
    if (text.size() > 1) text += ',';
    text += '[';
    append_json_string(text, f->id);
    text += ',';
    append_json_string(text, f->name);
    text += ',';
    append_json_string(text, f->value);
    text += f->sensitive ? ",true," : ",false,";
    text += std::to_string(f->position);
    for (const auto* optional : {&f->category, &f->secret_manager_name, &f->secret_manager_config_id,
                                 &f->secret_manager_version, &f->secret_manager_last_sync_at}) {
      text += ',';
      append_json_string(text, optional->value_or(""));
    }
    text += ']';
  }
  text += ']';
  return sha256_hex(text);
}

std::string checksum_of(const std::vector<ItemFields>& items) {
  std::vector<const ItemFields*> order;
  order.reserve(items.size());
  for (const ItemFields& item : items) order.push_back(&item);
  return checksum_of(std::move(order));
}

std::vector<ItemFields> stored_fields(Database& db, const std::string& project_id) {
  std::vector<ItemFields> items;
  auto rows = db.query(std::string("SELECT ") + kFieldColumns + " FROM config_items WHERE project_id = ?", project_id);
  while (rows.step()) items.push_back(read_fields(rows));
  return items;
}

// The last time written and its text: the rows of a list share the few times of the saves that made
// them, so most are written from here.
class TimeText {
 public:
  const std::string& of(std::int64_t epoch_ms) {
    if (epoch_ms != epoch_ms_ || text_.empty()) {
      epoch_ms_ = epoch_ms;
      text_ = iso_time(epoch_ms);
    }
    return text_;
  }

 private:
  std::int64_t epoch_ms_ = 0;
  std::string text_;
};

bool record_checksum(Database& db, const std::string& project_id, const std::string& checksum, std::int64_t now) {
  db.run("UPDATE projects SET config_checksum = ?, updated_at = ? WHERE id = ? AND config_checksum <> ?", checksum, now,
         project_id, checksum);
  return db.changes() > 0;
}

}  // namespace

std::string config_items_text(Database& db, const std::string& project_id) {
  auto rows = db.query(
      "SELECT ci.id, ci.name, ci.value, ci.sensitive, ci.position, ci.category, ci.secret_manager_name, "
      "ci.secret_manager_config_id, ci.secret_manager_version, ci.secret_manager_last_sync_at, ci.created_at, "
      "ci.updated_at, c.name, c.email, u.name, u.email FROM config_items ci "
      "LEFT JOIN users c ON c.id = ci.created_by LEFT JOIN users u ON u.id = ci.updated_by "
      "WHERE ci.project_id = ? ORDER BY ci.position, ci.id",
      project_id);
  // Written field by field in the order the JSON library sorts keys, so the text is the one it
  // would write for the same records.
  std::string out = "[";
  const auto field = [&out](const char* name) {
    out += '"';
    out += name;
    out += "\":";
  };
  const auto text_field = [&](const char* name, int column, bool comma = true) {
    if (rows.is_null(column)) return;
    field(name);
    append_json_string(out, rows.text_view(column));
    if (comma) out += ',';
  };
  const auto person_field = [&](const char* name, int column) {
    if (rows.is_null(column)) return;
    field(name);
    out += "{\"email\":";
    append_json_string(out, rows.text_view(column + 1));
    out += ",\"name\":";
    append_json_string(out, rows.text_view(column));
    out += "},";
  };
  TimeText created, updated;
  while (rows.step()) {
    if (out.size() > 1) out += ',';
    out += '{';
    text_field("category", 5);
    field("createdAt");
    append_json_string(out, created.of(rows.integer(10)));
    out += ',';
    person_field("creator", 12);
    text_field("id", 0);
    text_field("name", 1);
    field("position");
    out += std::to_string(rows.integer(4));
    out += ',';
    field("projectId");
    append_json_string(out, project_id);
    out += ',';
    text_field("secretManagerConfigId", 7);
    text_field("secretManagerLastSyncAt", 9);
    text_field("secretManagerName", 6);
    text_field("secretManagerVersion", 8);
    field("sensitive");
    out += rows.boolean(3) ? "true," : "false,";
    field("updatedAt");
    append_json_string(out, updated.of(rows.integer(11)));
    out += ',';
    person_field("updater", 14);
    text_field("value", 2, false);
    out += '}';
  }
  out += ']';
  return out;
}

IncomingList read_config_list(const json& items, const std::string& project_id) {
  std::vector<ItemFields> fields;
  fields.reserve(items.size());
  for (const json& item : items) fields.push_back(parse_item(item, project_id));
  return checked_config_list(std::move(fields));
}

IncomingList checked_config_list(std::vector<ItemFields> items) {
  IncomingList list{std::move(items), {}};
  std::unordered_set<std::string_view> ids;
  ids.reserve(list.items.size());
  // The set holds views into the list, which no longer moves.
  for (const ItemFields& item : list.items)
    if (!ids.insert(item.id).second) throw ApiError(Failure::BadRequest, "Duplicate item id " + item.id);
  list.checksum = checksum_of(list.items);
  return list;
}

bool replace_config_items(Database& db, const std::string& project_id, const IncomingList& list,
                          const std::string& user_id, std::int64_t now) {
  const std::vector<ItemFields>& incoming = list.items;
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(incoming.size());
  for (std::size_t i = 0; i < incoming.size(); ++i) index.emplace(incoming[i].id, i);

  // Only the ids, rows, updaters and positions are read: whether a stored item differs is left to its UPDATE's
  // own condition, so the rows are not read out and compared here as well. A row is then changed by
  // its rowid, which holds within this transaction, without looking its key up again.
  enum class Stored : unsigned char { No, ByOther, BySaver };
  struct StoredRow {
    Stored by = Stored::No;
    std::int64_t rowid = 0;
    std::int64_t position = 0;
  };
  std::vector<StoredRow> stored(incoming.size());
  std::vector<std::string> left_out;
  {
    auto ids = db.query("SELECT id, updated_by, rowid, position FROM config_items WHERE project_id = ?", project_id);
    while (ids.step()) {
      const auto found = index.find(ids.text_view(0));
      if (found == index.end())
        left_out.push_back(ids.text(0));
      else
        stored[found->second] = {!ids.is_null(1) && ids.text_view(1) == user_id ? Stored::BySaver : Stored::ByOther,
                                 ids.integer(2), ids.integer(3)};
    }
  }
  auto remove = db.prepare("DELETE FROM config_items WHERE project_id = ? AND id = ?");
  for (const std::string& id : left_out) {
    remove.bind_all(project_id, id).run();
    remove.reset();
  }
  // An unchanged item keeps its updated_at and updated_by. An item the saver was the last to change
  // keeps its updated_by as it is: setting that foreign key costs each UPDATE a check of the user and
  // a statement journal. Setting the position rewrites the row's entry in the list's index even when
  // it stays the same, so it is set only where it changes.
  const auto update_sql = [](bool sets_updater, bool sets_position) {
    return std::string("UPDATE config_items SET name = ?1, value = ?2, sensitive = ?3, ") +
           (sets_position ? "position = ?4, " : "") +
           "category = ?5, secret_manager_name = ?6, secret_manager_config_id = ?7, secret_manager_version = ?8, "
           "secret_manager_last_sync_at = ?9, updated_at = ?10" +
           (sets_updater ? ", updated_by = ?11" : "") +
           " WHERE rowid = ?12 AND NOT (name IS ?1 AND value IS ?2 AND sensitive IS ?3 AND "
           "position IS ?4 AND category IS ?5 AND secret_manager_name IS ?6 AND secret_manager_config_id IS ?7 AND "
           "secret_manager_version IS ?8 AND secret_manager_last_sync_at IS ?9)";
  };
  // By [whether the saver changed the item last][whether its position changes].
  Statement updates[2][2] = {{db.prepare(update_sql(true, false)), db.prepare(update_sql(true, true))},
                             {db.prepare(update_sql(false, false)), db.prepare(update_sql(false, true))}};
  auto insert = db.prepare(
      "INSERT INTO config_items (name, value, sensitive, position, category, secret_manager_name, "
      "secret_manager_config_id, secret_manager_version, secret_manager_last_sync_at, project_id, id, created_at, "
      "created_by, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The list, the ids and the user outlive the statements.
  for (auto& by_saver : updates)
    for (Statement& update : by_saver) update.borrow_texts();
  insert.borrow_texts();
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const ItemFields& item = incoming[i];
    const StoredRow& row = stored[i];
    Statement& statement = row.by == Stored::No
                               ? bind_fields(insert, item, project_id, item.id, now, user_id, now, user_id)
                               : bind_fields(updates[row.by == Stored::BySaver][row.position != item.position], item,
                                             now, user_id, row.rowid);
    statement.run();
    statement.reset();
  }
  // The stored list now equals the incoming one.
  return record_checksum(db, project_id, list.checksum, now);
}

bool update_config_checksum(Database& db, const std::string& project_id, std::int64_t now) {
  return record_checksum(db, project_id, checksum_of(stored_fields(db, project_id)), now);
}

std::string empty_config_checksum() { return checksum_of(std::vector<ItemFields>{}); }

}  // namespace kovra::service
