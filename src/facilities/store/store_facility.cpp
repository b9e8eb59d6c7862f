#include "facilities/store/store_facility.hpp"

#include <limits>

#include "shell/args.hpp"

namespace kovra::facilities::store {
namespace {

using nlohmann::json;

std::string command_name(std::string_view operation) { return shell::full_command_name("store", operation); }

ResourceId rid_arg(const json& args, const std::string& command) {
  const json& value = shell::required_arg(args, command, "rid");
  const bool in_range =
      value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::numeric_limits<ResourceId>::max()
      : value.is_number_integer()
          ? value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= std::numeric_limits<ResourceId>::max()
          : false;
  if (!in_range) shell::reject_argument(command, "rid", "invalid type: expected a resource id");
  return value.get<ResourceId>();
}

// null is a value a store can hold, so only a missing key is refused.
const json& value_arg(const json& args, const std::string& command) {
  auto it = args.find("value");
  if (it == args.end()) shell::reject_argument(command, "value", "command " + command + " missing required key value");
  return *it;
}

bool ignore_defaults_option(const json& args) {
  auto options = args.find("options");
  if (options == args.end() || !options->is_object()) return false;
  auto flag = options->find("ignoreDefaults");
  return flag != options->end() && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

StoreFacility::StoreFacility(file_io::AppDataDirResolver resolve_data_dir, shell::WorkerPool& pool, Clock& clock,
                             ChangeListener on_change)
    : registry_(std::move(resolve_data_dir), pool, clock, std::move(on_change)) {}

std::vector<shell::Command> StoreFacility::commands() {
  // A command that works on one open store: reads its rid, then the rest.
  auto on_store = [this](std::string operation, auto body) {
    std::string command = command_name(operation);
    return shell::Command{std::move(operation), [this, command, body](const json& args, const shell::Scope&) -> json {
                            auto store = registry_.get(rid_arg(args, command));
                            return body(*store, args, command);
                          }};
  };
  auto empty = [](Store& store, const json&, const std::string&) -> json {
    store.clear();
    return nullptr;
  };
  return {
      {"load",
       [this](const json& args, const shell::Scope&) -> json {
         return registry_.load(shell::text_arg(args, command_name("load"), "path"));
       }},
      {"get_store",
       [this](const json& args, const shell::Scope&) -> json {
         auto rid = registry_.find_open(shell::text_arg(args, command_name("get_store"), "path"));
         return rid ? json(*rid) : json(nullptr);
       }},
      on_store("set",
               [](Store& store, const json& args, const std::string& command) -> json {
                 const std::string key = shell::text_arg(args, command, "key");
                 store.set(key, value_arg(args, command));
                 return nullptr;
               }),
      on_store("get",
               [](Store& store, const json& args, const std::string& command) -> json {
                 auto value = store.get(shell::text_arg(args, command, "key"));
                 return value ? json::array({std::move(*value), true}) : json::array({nullptr, false});
               }),
      on_store("has",
               [](Store& store, const json& args, const std::string& command) -> json {
                 return store.has(shell::text_arg(args, command, "key"));
               }),
      on_store("delete",
               [](Store& store, const json& args, const std::string& command) -> json {
                 return store.remove(shell::text_arg(args, command, "key"));
               }),
      on_store("clear", empty),
      on_store("reset", empty),  // back to the default entries, of which there are none
      on_store("keys", [](Store& store, const json&, const std::string&) -> json { return store.keys(); }),
      on_store("values", [](Store& store, const json&, const std::string&) -> json { return store.values(); }),
      on_store("entries",
               [](Store& store, const json&, const std::string&) -> json {
                 json pairs = json::array();
                 for (auto& [key, value] : store.entries()) pairs.push_back(json::array({key, std::move(value)}));
                 return pairs;
               }),
      on_store("length", [](Store& store, const json&, const std::string&) -> json { return store.length(); }),
      on_store("reload",
               [](Store& store, const json& args, const std::string&) -> json {
                 store.reload(ignore_defaults_option(args));
                 return nullptr;
               }),
      on_store("save",
               [](Store& store, const json&, const std::string&) -> json {
                 store.save();
                 return nullptr;
               }),
  };
}

}  // namespace kovra::facilities::store
