#include "facilities/store/store.hpp"

#include <system_error>

#include "facilities/store/store_file.hpp"
#include "file_io/file_io.hpp"
#include "file_io/replace_file.hpp"
#include "shell/facility.hpp"

namespace kovra::facilities::store {

using nlohmann::json;

StoreEntries load_entries(const std::filesystem::path& path) {
  try {
    if (auto entries = parse_store(file_io::read_whole_file(path.string()))) return std::move(*entries);
  } catch (const file_io::FileError&) {
    // an unreadable file loads as an empty store and stays as it is until the next write
  }
  return {};
}

Store::Store(std::filesystem::path path, ResourceId rid, StoreEntries entries, shell::WorkerPool& pool, Clock& clock,
             ChangeListener on_change)
    : path_(std::move(path)),
      rid_(rid),
      on_change_(std::move(on_change)),
      entries_(std::move(entries)),
      autosave_(pool, clock, kAutosaveDelay, [this] { write_quietly(); }) {}

Store::~Store() {
  if (autosave_.cancel()) save_quietly();
}

StoreChange Store::change(const std::string& key, json value, bool exists) const {
  return {path_.string(), rid_, key, std::move(value), exists};
}

// Listeners and the timer run without the map's lock, so a listener may call back into the store.
void Store::changed(std::vector<StoreChange> changes) {
  if (on_change_)
    for (const auto& c : changes) on_change_(c);
  autosave_.poke();
}

void Store::set(const std::string& key, json value) {
  StoreChange report = change(key, value, true);
  {
    std::lock_guard lock(map_mutex_);
    entries_[key] = std::move(value);
  }
  changed({std::move(report)});
}

std::optional<json> Store::get(const std::string& key) const {
  std::lock_guard lock(map_mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(map_mutex_);
  return entries_.contains(key);
}

bool Store::remove(const std::string& key) {
  {
    std::lock_guard lock(map_mutex_);
    if (entries_.erase(key) == 0) return false;
  }
  changed({change(key, nullptr, false)});
  return true;
}

void Store::clear() {
  std::vector<StoreChange> changes;
  {
    std::lock_guard lock(map_mutex_);
    for (const auto& entry : entries_) changes.push_back(change(entry.first, nullptr, false));
    entries_.clear();
  }
  changed(std::move(changes));
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(map_mutex_);
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

std::vector<json> Store::values() const {
  std::lock_guard lock(map_mutex_);
  std::vector<json> values;
  values.reserve(entries_.size());
  for (const auto& entry : entries_) values.push_back(entry.second);
  return values;
}

std::vector<std::pair<std::string, json>> Store::entries() const {
  std::lock_guard lock(map_mutex_);
  return {entries_.begin(), entries_.end()};
}

std::size_t Store::length() const {
  std::lock_guard lock(map_mutex_);
  return entries_.size();
}

void Store::reload(bool replace) {
  std::string text;
  try {
    text = file_io::read_whole_file(path_.string());
  } catch (const file_io::FileError& error) {
    throw shell::CommandError(error.what());
  }
  auto loaded = parse_store(text);
  if (!loaded) throw shell::CommandError("the store file " + path_.string() + " does not hold one JSON object");
  std::lock_guard lock(map_mutex_);
  if (replace)
    entries_ = std::move(*loaded);
  else
    for (auto& [key, value] : *loaded) entries_[key] = std::move(value);
}

void Store::save() {
  autosave_.cancel();
  try {
    write();
  } catch (const file_io::FileError& error) {
    throw shell::CommandError(error.what());
  }
}

void Store::save_quietly() {
  autosave_.cancel();
  write_quietly();
}

void Store::write_quietly() {
  try {
    write();
  } catch (const file_io::FileError&) {
    // dropped on purpose: the map keeps the change and the next write stores it
  }
}

void Store::write() {
  std::lock_guard lock(map_mutex_);
  std::error_code error;
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) throw file_io::FileError::from_errno(error.value());
  // Only the user may read the links to their projects' files.
  file_io::replace_file_atomically(path_, serialize_store(entries_), {.mode = 0600});
}

}  // namespace kovra::facilities::store
