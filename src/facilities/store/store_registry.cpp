#include "facilities/store/store_registry.hpp"

#include <vector>

#include "shell/facility.hpp"

namespace kovra::facilities::store {

StoreRegistry::StoreRegistry(file_io::AppDataDirResolver resolve_data_dir, shell::WorkerPool& pool, Clock& clock,
                             ChangeListener on_change)
    : resolve_data_dir_(std::move(resolve_data_dir)), pool_(pool), clock_(clock), on_change_(std::move(on_change)) {}

std::filesystem::path StoreRegistry::resolve(std::string_view name) const {
  std::filesystem::path path(name);
  if (path.is_absolute()) return path.lexically_normal();
  try {
    return (resolve_data_dir_() / path).lexically_normal();
  } catch (const file_io::AppDataDirError& error) {
    throw shell::CommandError(error.what());
  }
}

ResourceId StoreRegistry::load(std::string_view name) {
  const auto path = resolve(name);
  std::lock_guard loading(load_mutex_);
  if (auto open = find_path(path)) return *open;
  StoreEntries entries = load_entries(path);  // without the maps' lock: the exit save never waits on this read
  std::lock_guard lock(mutex_);
  const ResourceId rid = next_id_++;
  stores_.emplace(rid, std::make_shared<Store>(path, rid, std::move(entries), pool_, clock_, on_change_));
  ids_by_path_.emplace(path, rid);
  return rid;
}

std::optional<ResourceId> StoreRegistry::find_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (auto it = ids_by_path_.find(path); it != ids_by_path_.end()) return it->second;
  return std::nullopt;
}

std::optional<ResourceId> StoreRegistry::find_open(std::string_view name) { return find_path(resolve(name)); }

std::shared_ptr<Store> StoreRegistry::get(ResourceId rid) {
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(rid); it != stores_.end()) return it->second;
  throw shell::CommandError("resource id " + std::to_string(rid) + " is invalid");
}

void StoreRegistry::save_all() {
  std::vector<std::shared_ptr<Store>> open;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : stores_) open.push_back(entry.second);
  }
  for (const auto& store : open) store->save_quietly();
}

}  // namespace kovra::facilities::store
