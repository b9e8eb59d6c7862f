#include "vault/open_vault.hpp"

#include <limits>
#include <system_error>

#include "file_io/replace_file.hpp"
#include "vault/state_codec.hpp"

namespace kovra::vault {
namespace {

Clock::time_point expiry_after(StoredDuration lifetime) {
  using std::chrono::nanoseconds;
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  const std::int64_t now = std::chrono::duration_cast<nanoseconds>(Clock::now().time_since_epoch()).count();
  const std::int64_t room = std::numeric_limits<std::int64_t>::max() - now;
  if (lifetime.nanos >= kNanosPerSecond || lifetime.seconds > static_cast<std::uint64_t>(room / kNanosPerSecond) ||
      static_cast<std::int64_t>(lifetime.seconds) * kNanosPerSecond > room - lifetime.nanos)
    throw VaultError("record lifetime is out of range");
  const std::int64_t total = now + static_cast<std::int64_t>(lifetime.seconds) * kNanosPerSecond + lifetime.nanos;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(nanoseconds(total)));
}

RecordStore copy_store(const RecordStore& store) {
  RecordStore copy{{}, store.sweep_interval, store.created, store.last_sweep};
  for (const auto& [key, record] : store.records) copy.records.emplace(key, Record{record.value, record.expiry});
  return copy;
}

}  // namespace

template <class Self>
auto& OpenVault::loaded_client(Self& self, std::string_view name) {
  const auto found = self.loaded_.find(client_id(name));
  if (found == self.loaded_.end()) throw VaultError("client data is not loaded");
  return found->second;
}

std::shared_ptr<OpenVault> OpenVault::open(const std::filesystem::path& path, std::span<const std::uint8_t> password,
                                           const KeyDerivation& derive_key) {
  GuardedBuffer key = derive_key(password);
  std::error_code ec;
  VaultState stored = std::filesystem::exists(path, ec) ? read_snapshot(path, key) : VaultState{};
  // Only after a good open: beside an unreadable vault, a killed save's copy may be all that is left.
  file_io::remove_abandoned_temporaries(path);
  return std::make_shared<OpenVault>(std::move(key), std::move(stored));
}

OpenVault::OpenVault(GuardedBuffer snapshot_key, VaultState stored)
    : snapshot_key_(std::move(snapshot_key)), stored_(std::move(stored)) {}

void OpenVault::create_client(std::string_view name) {
  std::lock_guard lock(state_mutex_);
  loaded_.insert_or_assign(client_id(name), RecordStore{{}, std::nullopt, Clock::now(), std::nullopt});
  ++changes_;
}

void OpenVault::load_client(std::string_view name) {
  const ClientId id = client_id(name);
  std::lock_guard lock(state_mutex_);
  if (loaded_.contains(id))
    throw VaultError("client with id " + debug_form(id) + " has already been loaded before, can not be loaded twice");
  const auto stored = stored_.clients.find(id);
  if (stored == stored_.clients.end()) throw VaultError("error loading client data; no data present");
  loaded_.emplace(id, copy_store(stored->second));
}

std::optional<SecretBytes> OpenVault::save_record(std::string_view client, std::string_view key, SecretBytes value,
                                                  std::optional<StoredDuration> lifetime) {
  const auto expiry = lifetime ? std::optional(expiry_after(*lifetime)) : std::nullopt;
  std::lock_guard lock(state_mutex_);
  auto& records = loaded_client(*this, client).records;
  auto [slot, inserted] = records.try_emplace(std::string(key));
  std::optional<SecretBytes> previous;
  if (!inserted && !(slot->second.expiry && *slot->second.expiry <= Clock::now()))
    previous = std::move(slot->second.value);
  slot->second = Record{std::move(value), expiry};
  ++changes_;
  return previous;
}

std::optional<SecretBytes> OpenVault::get_record(std::string_view client, std::string_view key) const {
  std::lock_guard lock(state_mutex_);
  const auto& records = loaded_client(*this, client).records;
  const auto found = records.find(std::string(key));
  if (found == records.end()) return std::nullopt;
  return found->second.value;
}

void OpenVault::save(const std::filesystem::path& path, const SnapshotWriteOptions& options) {
  std::lock_guard save_lock(save_mutex_);
  write_image(path, options);
}

void OpenVault::save_unsaved(const std::filesystem::path& path, const SnapshotWriteOptions& options) {
  std::lock_guard save_lock(save_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    if (changes_ == saved_changes_) return;
  }
  write_image(path, options);
}

void OpenVault::write_image(const std::filesystem::path& path, const SnapshotWriteOptions& options) {
  VaultState image;
  std::uint64_t image_changes = 0;
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& [id, store] : loaded_) stored_.clients.insert_or_assign(id, copy_store(store));
    for (const auto& [id, store] : stored_.clients) image.clients.emplace(id, copy_store(store));
    image_changes = changes_;
  }
  write_snapshot(path, image, snapshot_key_, options);
  saved_changes_ = image_changes;
}

}  // namespace kovra::vault
