#pragma once
#include <httplib.h>

namespace kovra::service {

// Grants CORS to the app's page origin and the interface's development server
// only; answers every preflight itself.
void install_cors(httplib::Server& server);

}  // namespace kovra::service
