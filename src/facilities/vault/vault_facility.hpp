#pragma once
// The "vault" facility: opens vault files with a password and serves their clients' records.
#include <memory>

#include "shell/facility.hpp"
#include "vault/key_derivation.hpp"
#include "vault/snapshot_file.hpp"

namespace kovra::facilities {

// The write options exist for tests (a cheap work factor, a pause before the rename).
std::unique_ptr<shell::Facility> make_vault_facility(vault::KeyDerivation derive_key,
                                                     vault::SnapshotWriteOptions write_options = {});

}  // namespace kovra::facilities
