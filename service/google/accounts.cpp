#include "google/accounts.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kovra::service {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Bio read_buffer(const std::string& pem) {
  return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
}

std::string public_pem(EVP_PKEY* key) {
  Bio out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || PEM_write_bio_PUBKEY(out.get(), key) != 1) throw std::invalid_argument("could not write the public key");
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string rsa_public_pem(const nlohmann::json& key) {
  Key parsed(nullptr, EVP_PKEY_free);
  // The buffers read the JSON's own strings, which outlive them.
  if (key.contains("public_key") && key["public_key"].is_string()) {
    auto bio = read_buffer(key["public_key"].get_ref<const std::string&>());
    parsed.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  } else if (key.contains("private_key") && key["private_key"].is_string()) {
    auto bio = read_buffer(key["private_key"].get_ref<const std::string&>());
    parsed.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  } else {
    throw std::invalid_argument("the account needs 'public_key' or 'private_key'");
  }
  if (!parsed || EVP_PKEY_base_id(parsed.get()) != EVP_PKEY_RSA)
    throw std::invalid_argument("the account's key is not an RSA key in PEM form");
  return public_pem(parsed.get());
}

std::string text_member(const nlohmann::json& key, const char* name) {
  if (!key.contains(name) || !key[name].is_string() || key[name].get<std::string>().empty())
    throw std::invalid_argument(std::string("the account needs '") + name + "'");
  return key[name].get<std::string>();
}

}  // namespace

void register_google_account(Database& db, const nlohmann::json& key) {
  if (!key.is_object()) throw std::invalid_argument("a service account must be a JSON object");
  std::string email = text_member(key, "client_email");
  std::string project = text_member(key, "project_id");
  db.run(
      "INSERT INTO google_accounts (client_email, project_id, public_key_pem) VALUES (?, ?, ?) "
      "ON CONFLICT (client_email) DO UPDATE SET project_id = excluded.project_id, "
      "public_key_pem = excluded.public_key_pem",
      email, project, rsa_public_pem(key));
}

void register_google_account_file(Database& db, const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("cannot read " + path.string());
  std::stringstream stream;
  stream << in.rdbuf();
  std::string text = stream.str();
  auto key = nlohmann::json::parse(text, nullptr, false);
  sodium_memzero(text.data(), text.size());
  if (key.is_discarded()) throw std::invalid_argument(path.string() + " is not JSON");
  // The file may hold a private key; only its public half is kept.
  if (key.is_object() && key.contains("private_key") && key["private_key"].is_string()) {
    auto& secret = key["private_key"].get_ref<std::string&>();
    struct Wipe {
      std::string& text;
      ~Wipe() { sodium_memzero(text.data(), text.size()); }
    } wipe{secret};
    register_google_account(db, key);
    return;
  }
  register_google_account(db, key);
}

}  // namespace kovra::service
