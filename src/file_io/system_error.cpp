#include "file_io/system_error.hpp"

#include <system_error>

namespace kovra::file_io {

std::string system_error_text(int errnum) {
  return std::system_category().message(errnum) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace kovra::file_io
