#pragma once
// Whole-file reads and writes over plain POSIX calls, failing with the system's error text.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "file_io/system_error.hpp"

namespace kovra::file_io {

// The path exists when its status can be read, symbolic links followed; any failure means "no".
bool path_exists(const std::string& path);

// Every read and write below takes only a regular file (a symbolic link to one included), and never blocks on
// opening anything else: a directory fails with the system's EISDIR text, anything else with "not a regular file".

// The whole file's bytes. Throws FileError.
std::string read_whole_file(const std::string& path);

// Creates (0666 less the umask) or truncates the file and writes every byte; no parent is created.
// A failure after the truncation leaves the file short. Throws FileError.
void write_whole_file(const std::string& path, std::string_view bytes);

// Writes a temporary sibling, flushes it to disk and renames it over `path`, so a crash leaves
// either the old or the new content, never a truncated file. Keeps an existing file's permission
// bits (or sets `mode` when given, on the temporary file before a byte is written) and writes
// through a symbolic link. Throws FileError.
void replace_file_atomically(const std::string& path, std::string_view bytes,
                             std::optional<mode_t> mode = std::nullopt);

// Refuses an existing file that this process may not write (EACCES, EROFS) or that carries no write
// bit at all, which root could otherwise replace. A path that does not exist passes. Throws FileError.
void require_write_access(const std::string& path);

}  // namespace kovra::file_io
