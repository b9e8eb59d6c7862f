#pragma once
// The system's own wording for an error number, as the interface shows it to the user.
#include <stdexcept>
#include <string>

namespace kovra::file_io {

// "<description> (os error N)", e.g. "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

// A failed file operation; what() is the text the caller passes on unchanged.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static FileError from_errno(int errnum) { return FileError(system_error_text(errnum)); }
};

}  // namespace kovra::file_io
