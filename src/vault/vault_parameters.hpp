#pragma once
// Parameters of the vault file and of the snapshot key. kScryptWorkFactor only sets what new saves cost,
// since the reader takes each file's own factor up to kMaxScryptWorkFactor; lowering that maximum below a
// factor in use, or changing any other value here, leaves existing vaults unreadable.
#include <cstddef>
#include <cstdint>

namespace kovra::vault {

inline constexpr std::uint8_t kScryptWorkFactor = 19;  // N = 2^19, r = 8, p = 1: 512 MiB
inline constexpr std::uint8_t kMaxScryptWorkFactor = 23;
inline constexpr std::uint32_t kScryptR = 8;
inline constexpr std::uint32_t kScryptP = 1;

inline constexpr std::size_t kPayloadChunkSize = 64 * 1024;

inline constexpr std::uint32_t kArgon2MemoryKiB = 19456;
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2Lanes = 1;
inline constexpr std::size_t kSnapshotKeySize = 32;
inline constexpr std::size_t kSaltSize = 32;
inline constexpr const char* kSaltFileName = "salt.txt";

}  // namespace kovra::vault
