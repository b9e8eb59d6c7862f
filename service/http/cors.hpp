#pragma once
// CORS granted to the app's page origin and the interface's development server only.
#include <httplib.h>

namespace kovra::service {

// The server's pre-routing step: CORS headers, and the whole answer to a preflight.
httplib::Server::HandlerResponse answer_cors(const httplib::Request& request, httplib::Response& response);

// The grant for one answer; also for answers made before routing (an oversized
// body), so that the app can read their error.
void add_cors_headers(const httplib::Request& request, httplib::Response& response);

}  // namespace kovra::service
