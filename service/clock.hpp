#pragma once
// The service's clock (tests replace it) and the time texts of its answers.
#include <cstdint>
#include <string>

#include "settings.hpp"

namespace kovra::service {

Clock system_clock();

// ISO 8601 in UTC with milliseconds, the form JavaScript's toISOString gives.
std::string iso_time(std::int64_t epoch_ms);

}  // namespace kovra::service
