#pragma once
// One registration function per endpoint group.
#include <httplib.h>

#include "db/database.hpp"
#include "http/api.hpp"
#include "settings.hpp"

namespace kovra::service {

void add_sign_in_routes(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config);
void add_auth_routes(Api& api);
void add_me_routes(Api& api);
void add_device_routes(Api& api);
void add_project_routes(Api& api);
void add_config_routes(Api& api);
void add_file_routes(Api& api);
void add_rotation_routes(Api& api);
void add_secret_manager_routes(Api& api);
void add_team_routes(Api& api);
void add_organization_routes(Api& api);
// The Google stand-in: token endpoint and Secret Manager v1. token_url is the
// audience every assertion must name.
void add_google_routes(httplib::Server& server, ConnectionPool& pool, const ServiceConfig& config,
                       std::string token_url);
// Loopback-only set-up of the Google stand-in for tests and local runs.
void add_admin_routes(Api& api);

}  // namespace kovra::service
