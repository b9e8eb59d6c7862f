#pragma once
// The errors of the API and the status each answers with.
#include <stdexcept>
#include <string>

namespace kovra::service {

enum class Failure {
  BadRequest,       // malformed body, missing or mistyped field
  Unauthorized,     // missing, expired or revoked credentials
  Forbidden,        // a right the user lacks
  NotFound,         // unknown id or route
  Conflict,         // the request contradicts the stored state
  PayloadTooLarge,  // body over its limit
};

int status_of(Failure failure);

// Raised inside handlers; the API edge turns it into {"error": message}.
class ApiError : public std::runtime_error {
 public:
  ApiError(Failure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
  int status() const { return status_of(failure_); }

 private:
  Failure failure_;
};

}  // namespace kovra::service
