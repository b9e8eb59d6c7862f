#pragma once
// Whole-file reads over plain POSIX calls, failing with the system's error text.
#include <string>

#include "file_io/system_error.hpp"

namespace kovra::file_io {

// The path exists when its status can be read, symbolic links followed; any failure means "no".
bool path_exists(const std::string& path);

// The whole file's bytes. Takes only a regular file (a symbolic link to one included), and never blocks on
// opening anything else: a directory fails with the system's EISDIR text, anything else with "not a regular
// file". Throws FileError.
std::string read_whole_file(const std::string& path);

}  // namespace kovra::file_io
