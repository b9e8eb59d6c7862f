#pragma once
#include "db/database.hpp"

namespace kovra::service {

// Creates every table that is missing; safe on every start.
void create_schema(Database& db);

}  // namespace kovra::service
