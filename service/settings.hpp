#pragma once
// Every tunable of the stand-in service, with its default.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "http/connection_limits.hpp"

namespace kovra::service {

// Milliseconds since the epoch; replaceable so tests can move time forward.
using Clock = std::function<std::int64_t()>;

struct ServiceConfig {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0 picks a free port
  std::filesystem::path database;
  std::int64_t access_token_seconds = 3600;
  std::int64_t refresh_token_seconds = 30LL * 24 * 3600;
  std::int64_t linking_code_seconds = 10 * 60;
  std::int64_t rotation_seconds = 7LL * 24 * 3600;
  std::int64_t google_token_seconds = 3600;
  // Test aid: every Google answer is held back this long, so clients' time limits can be tried.
  std::int64_t google_answer_delay_ms = 0;
  // Empty: "http://localhost:<bound port>".
  std::string public_base_url;
  std::size_t max_json_body_bytes = 8u * 1024 * 1024;
  std::size_t max_upload_bytes = 25u * 1024 * 1024;
  // Service-account key files (JSON) registered with the Google stand-in at start.
  std::vector<std::filesystem::path> google_accounts;
  ConnectionLimits connections;
  Clock clock;
};

}  // namespace kovra::service
