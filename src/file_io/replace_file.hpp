#pragma once
// Replacing a file so that a crash or a power loss leaves either the old or the new content, never a mix.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "file_io/system_error.hpp"

namespace kovra::file_io {

// Runs after the temporary file is written and flushed, before the rename (crash tests pause here).
using BeforeRename = std::function<void(const std::filesystem::path& temporary)>;

struct ReplaceOptions {
  // Set on the temporary file before a byte is written; without it the file keeps an existing file's
  // permission bits, and a new one gets 0666 less the file-creation mask.
  std::optional<mode_t> mode;
  // Holds an flock on the temporary file until it is renamed, so remove_abandoned_temporaries never
  // takes it from under the writer.
  bool lock = false;
  // Refuses an existing file that this process may not write (EACCES, EROFS) or that carries no write bit
  // at all, which root could otherwise replace.
  bool refuse_read_only = false;
  BeforeRename before_rename;
};

// The step that failed, for callers that word each one.
enum class ReplaceStep { create_temporary, write, flush, replace, close, flush_directory };

class ReplaceError : public FileError {
 public:
  ReplaceError(ReplaceStep step, const std::string& text) : FileError(text), step_(step) {}
  ReplaceStep step() const { return step_; }

 private:
  ReplaceStep step_;
};

// Writes a new temporary sibling (see temporary_sibling), flushes it to the medium, renames it over `path`
// and flushes the directory, so the rename itself survives a power loss. Only a regular file, or none, is
// replaced; a symbolic link is written through, as an in-place write would be, rather than replaced by a
// plain file. On failure the old file is untouched and the temporary file is removed. Throws ReplaceError,
// and whatever before_rename throws.
void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const ReplaceOptions& options = {});

// Path + "." + 12 lowercase hex digits from 6 fresh random bytes.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Removes the temporary siblings of `path` that a killed locking writer left behind: regular files named
// exactly as temporary_sibling names them and not locked by a writer. Best effort; never throws.
void remove_abandoned_temporaries(const std::filesystem::path& path);

}  // namespace kovra::file_io
