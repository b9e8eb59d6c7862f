// Command-line front of the vault layers, so bench/vault/run.sh can time them beside the age and
// argon2 tools on the same inputs.
//   save <work factor> <key text> <vault path> <plaintext file>   seal a one-record vault file
//   open <key text> <vault path>                                   read it back
//   derive <password> <salt text>                                  Argon2id snapshot key, hex
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vault/key_derivation.hpp"
#include "vault/snapshot_file.hpp"

namespace {

using namespace kovra::vault;

GuardedBuffer key_from_text(const std::string& text) {
  if (text.size() != 32) throw std::invalid_argument("the key text must be 32 bytes");
  GuardedBuffer key(32);
  const auto access = key.write();
  std::copy(text.begin(), text.end(), access.bytes().begin());
  return key;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int save(int work_factor, const std::string& key_text, const char* path, const char* plaintext_path) {
  std::ifstream in(plaintext_path, std::ios::binary);
  const std::string value{std::istreambuf_iterator<char>(in), {}};
  RecordStore store{{}, std::nullopt, Clock::now(), std::nullopt};
  store.records.emplace("keypair", Record{SecretBytes(value.begin(), value.end()), {}});
  VaultState state;
  state.clients.emplace(client_id("primary"), std::move(store));
  write_snapshot(path, state, key_from_text(key_text), {static_cast<std::uint8_t>(work_factor), {}});
  return 0;
}

int open(const std::string& key_text, const char* path) {
  const auto state = read_snapshot(path, key_from_text(key_text));
  return state.clients.size() == 1 ? 0 : 1;
}

int derive(const std::string& password, const std::string& salt) {
  const auto key = argon2id_snapshot_key(bytes_of(password), bytes_of(salt));
  const auto access = key.read();
  for (auto b : access.bytes()) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc == 6) return save(std::stoi(argv[2]), argv[3], argv[4], argv[5]);
    if (mode == "open" && argc == 4) return open(argv[2], argv[3]);
    if (mode == "derive" && argc == 4) return derive(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s save|open|derive ...\n", argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
