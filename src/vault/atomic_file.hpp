#pragma once
// Replacing a file so that a crash leaves either the old or the new content, never a mix.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>

namespace kovra::vault {

class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs after the temporary file is written and flushed, before the rename (crash tests pause here).
using BeforeRename = std::function<void(const std::filesystem::path& temporary)>;

// Path + "." + 12 lowercase hex digits from 6 fresh random bytes.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Writes a new temporary sibling (O_EXCL, 0600), flushes it to the medium and renames it
// over `path`. On failure the old file is untouched and the temporary file is removed.
// The temporary file is flock-ed while it is written, so a cleanup never takes it from under a writer.
void replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> content,
                             const BeforeRename& before_rename = {});

// Removes the temporary siblings of `path` that a killed writer left behind: regular files named
// exactly as temporary_sibling names them and not locked by a writer. Best effort; never throws.
void remove_abandoned_temporaries(const std::filesystem::path& path);

}  // namespace kovra::vault
