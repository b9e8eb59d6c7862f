#include "http/api_error.hpp"

namespace kovra::service {

int status_of(Failure failure) {
  switch (failure) {
    case Failure::BadRequest:
      return 400;
    case Failure::Unauthorized:
      return 401;
    case Failure::Forbidden:
      return 403;
    case Failure::NotFound:
      return 404;
    case Failure::Conflict:
      return 409;
    case Failure::PayloadTooLarge:
      return 413;
  }
  return 500;
}

}  // namespace kovra::service
