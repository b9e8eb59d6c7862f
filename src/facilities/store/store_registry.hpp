#pragma once
// The open stores, one per resolved file path, named by resource ids.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "facilities/store/store.hpp"
#include "file_io/app_data_dir.hpp"

namespace kovra::facilities::store {

class StoreRegistry {
 public:
  StoreRegistry(file_io::AppDataDirResolver resolve_data_dir, shell::WorkerPool& pool, Clock& clock,
                ChangeListener on_change);

  // The id of the store of that path, opening it (and reading its file) only if none is open.
  ResourceId load(std::string_view name);
  std::optional<ResourceId> find_open(std::string_view name);
  // Throws shell::CommandError when the id names no open store.
  std::shared_ptr<Store> get(ResourceId rid);
  // For the app's exit: writes every open store, failures ignored.
  void save_all();

 private:
  // A relative name lives in the app data directory; an absolute one is used as it is.
  std::filesystem::path resolve(std::string_view name) const;

  const file_io::AppDataDirResolver resolve_data_dir_;
  shell::WorkerPool& pool_;
  Clock& clock_;
  const ChangeListener on_change_;

  std::optional<ResourceId> find_path(const std::filesystem::path& path);

  // Held by load from the look-up through registering the store, so concurrent loads make one store.
  std::mutex load_mutex_;
  // Guards the maps only, never across a file read.
  std::mutex mutex_;
  std::map<std::filesystem::path, ResourceId> ids_by_path_;
  std::map<ResourceId, std::shared_ptr<Store>> stores_;
  ResourceId next_id_ = 1;
};

}  // namespace kovra::facilities::store
