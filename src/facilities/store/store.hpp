#pragma once
// One key-value store: its map, the file it belongs to and its autosave.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "facilities/store/debouncer.hpp"
#include "facilities/store/store_entries.hpp"

namespace kovra::facilities::store {

using ResourceId = std::uint32_t;

// What every change reports; `value` is null when the key no longer exists.
struct StoreChange {
  std::string path;
  ResourceId rid;
  std::string key;
  nlohmann::json value;
  bool exists;
};
using ChangeListener = std::function<void(const StoreChange&)>;

inline constexpr std::chrono::milliseconds kAutosaveDelay{100};

// The entries of the file at `path`; a missing, unreadable or malformed file gives none.
StoreEntries load_entries(const std::filesystem::path& path);

class Store {
 public:
  Store(std::filesystem::path path, ResourceId rid, StoreEntries entries, shell::WorkerPool& pool, Clock& clock,
        ChangeListener on_change);
  // A pending autosave is not lost: the store is written at once.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void set(const std::string& key, nlohmann::json value);
  std::optional<nlohmann::json> get(const std::string& key) const;
  bool has(const std::string& key) const;
  bool remove(const std::string& key);
  void clear();
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;
  std::size_t length() const;
  // Sets every entry of the file (or, with `replace`, makes the map the file's content).
  // Throws shell::CommandError when the file is missing or malformed.
  void reload(bool replace);
  // Cancels the autosave and writes now. Throws shell::CommandError with the system's text.
  void save();
  // As save, but a failure is dropped: the map keeps its changes for the next write.
  void save_quietly();

 private:
  void write();
  void write_quietly();
  void changed(std::vector<StoreChange> changes);
  StoreChange change(const std::string& key, nlohmann::json value, bool exists) const;

  const std::filesystem::path path_;
  const ResourceId rid_;
  const ChangeListener on_change_;
  mutable std::mutex map_mutex_;
  StoreEntries entries_;
  Debouncer autosave_;  // last: its task may still write while the members above are alive
};

}  // namespace kovra::facilities::store
