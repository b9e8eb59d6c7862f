// A project's configuration: reading it and the conditional save of the whole list.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "access/rules.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/config_body.hpp"
#include "store/config_items.hpp"
#include "store/key_version.hpp"
#include "store/rotations.hpp"

namespace kovra::service {

namespace {

// The answer to GET for each project's latest list. A list is fixed by its
// checksum (the checksum changes whenever an item does), so a cached answer
// under the current checksum is the answer. Readers that miss at the checksum
// being built wait for that answer rather than each building the same one
// (after a group of saves, their clients read the list back at once).
class ListCache {
 public:
  template <class Build>
  std::shared_ptr<const std::string> answer(const std::string& project_id, const std::string& checksum, Build build) {
    bool builder = false;
    {
      std::unique_lock lock(mutex_);
      Entry& entry = entries_[project_id];
      built_.wait(lock, [&] { return !(entry.building && entry.checksum == checksum); });
      if (entry.checksum == checksum && entry.answer) return entry.answer;
      if (!entry.building) {
        entry = {checksum, nullptr, true};
        builder = true;
      }
    }
    std::shared_ptr<const std::string> answer;
    try {
      answer = std::make_shared<const std::string>(build());
    } catch (...) {
      if (builder) settle(project_id, nullptr);
      throw;
    }
    if (builder) settle(project_id, answer);
    return answer;
  }

 private:
  struct Entry {
    std::string checksum;
    std::shared_ptr<const std::string> answer;
    bool building = false;
  };

  void settle(const std::string& project_id, std::shared_ptr<const std::string> answer) {
    {
      std::lock_guard lock(mutex_);
      Entry& entry = entries_[project_id];
      entry.answer = std::move(answer);
      entry.building = false;
    }
    built_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable built_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace

void add_config_routes(Api& api) {
  auto cache = std::make_shared<ListCache>();

  api.get("/projects/{project}/config", [cache](RequestContext& context) {
    const std::string project_id = context.capture("project");
    require_project(context.db, project_id, context.user_id);
    auto row = context.db.query("SELECT config_checksum FROM projects WHERE id = ?", project_id);
    row.step();
    const std::string checksum = row.text(0);
    return Reply::serialised(
        cache->answer(project_id, checksum, [&] { return config_items_text(context.db, project_id); }));
  });

  // The list is read, checked and hashed before the write lock; its failures are answered where
  // they were before, after the access checks.
  const Prepare read_list = [](const PathCaptures& path, const json& body) -> std::any {
    const auto items = body.find("items");
    if (items == body.end() || !items->is_array()) return {};
    return read_config_list(*items, path.capture("project"));
  };
  // A regular body is read straight into the list; any other takes the general path.
  const ReadBody read_save = [](const httplib::Request& request,
                                const PathCaptures& path) -> std::optional<PreparedBody> {
    auto body = read_regular_config_body(request.body, path.capture("project"));
    if (!body) return std::nullopt;
    PreparedBody read{std::move(body->rest), {}, nullptr};
    try {
      read.prepared = checked_config_list(std::move(body->items));
    } catch (const ApiError&) {
      read.failure = std::current_exception();
    }
    return read;
  };
  api.put("/projects/{project}/config", read_save, read_list, [](RequestContext& context) {
    const std::string project_id = context.capture("project");
    required_array(context.body(), "items");
    // Extension: a client that read the list at this checksum asks that nobody saved meanwhile.
    const auto expected = optional_text(context.body(), "expectedChecksum");
    const auto key_version = named_key_version(context.body());
    require_project(context.db, project_id, context.user_id);
    Transaction transaction(context.db);
    // Before the checksum: values under a retired key must not reach the list whatever else changed.
    require_current_key_version(context.db, project_id, key_version);
    if (expected) {
      // Inside the write transaction, so no other save slips in between the check and the write.
      auto row = context.db.query("SELECT config_checksum FROM projects WHERE id = ?", project_id);
      row.step();
      if (row.text(0) != *expected)
        throw ApiError(Failure::Conflict, "The configuration was changed since it was read");
    }
    if (replace_config_items(context.db, project_id, context.prepared<IncomingList>(), context.user_id, context.now))
      mark_rotation_stale(context.db, project_id, context.now);
    transaction.commit();
    return json::object();
  });
}

}  // namespace kovra::service
