#pragma once
// The vault's content in memory: clients by id, each with its record store.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vault/secret_memory.hpp"

namespace kovra::vault {

using ClientId = std::array<std::uint8_t, 24>;
using Clock = std::chrono::system_clock;

// The first 24 bytes of HMAC-SHA512 keyed with the name over the name.
ClientId client_id(std::string_view name);
// How a client id appears in texts: ClientId(<48 lowercase hex digits>).
std::string debug_form(const ClientId& id);

// Kept as read: this application never sets a sweep interval, it only carries one through.
struct StoredDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
};

struct Record {
  SecretBytes value;
  std::optional<Clock::time_point> expiry;
};

struct RecordStore {
  std::map<std::string, Record> records;  // keyed by the record key's bytes
  std::optional<StoredDuration> sweep_interval;
  Clock::time_point created;
  std::optional<Clock::time_point> last_sweep;
};

struct VaultState {
  std::map<ClientId, RecordStore> clients;
};

}  // namespace kovra::vault
