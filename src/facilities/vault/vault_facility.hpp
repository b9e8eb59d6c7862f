#pragma once
// The "vault" facility: opens vault files with a password and serves their clients' records.
#include <memory>

#include "shell/facility.hpp"
#include "vault/key_derivation.hpp"
#include "vault/snapshot_file.hpp"

namespace kovra::facilities {

class VaultFacility : public shell::Facility {
 public:
  // Writes every open vault whose records changed since its last save (after any save under way), so
  // that quitting loses nothing a page stored but did not wait to see written.
  virtual void save_unsaved() = 0;
};

// The write options exist for tests (a cheap work factor, a pause before the rename).
std::shared_ptr<VaultFacility> make_vault_facility(vault::KeyDerivation derive_key,
                                                   vault::SnapshotWriteOptions write_options = {});

}  // namespace kovra::facilities
