#pragma once
// The database's tables and indexes.
#include "db/database.hpp"

namespace kovra::service {

// Creates every table and index that is missing, also in a database made before them; safe on every start.
void create_schema(Database& db);

}  // namespace kovra::service
