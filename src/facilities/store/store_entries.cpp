#include "facilities/store/store_entries.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace kovra::facilities::store {
namespace {

struct ProcessKey {
  unsigned char bytes[crypto_shorthash_KEYBYTES];
  ProcessKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    randombytes_buf(bytes, sizeof bytes);
  }
};

}  // namespace

std::size_t SeededHash::operator()(const std::string& key) const {
  static const ProcessKey process_key;
  unsigned char digest[crypto_shorthash_BYTES];
  crypto_shorthash(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size(), process_key.bytes);
  std::uint64_t value;
  std::memcpy(&value, digest, sizeof value);
  return static_cast<std::size_t>(value);
}

}  // namespace kovra::facilities::store
