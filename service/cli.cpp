#include "cli.hpp"

#include <stdexcept>
#include <string>

#include "config/build_settings.hpp"
#include "file_io/app_data_dir.hpp"

namespace kovra::service {

namespace {

const std::string kUsageText =
    "usage: kovra-service [options]\n"
    "  --port N                     port on 127.0.0.1 (default 8080; 0 picks a free one)\n"
    "  --db PATH                    SQLite database (default $XDG_DATA_HOME/" +
    std::string(config::kIdentity.identifier) +
    "/service.sqlite3)\n"
    "  --access-token-lifetime S    access token lifetime in seconds (default 3600)\n"
    "  --public-base-url URL        the service's own address (default http://localhost:PORT)\n"
    "  --google-account FILE        register a service-account key (JSON) with the Google stand-in; repeatable\n"
    "  --google-answer-delay MS     hold every Google answer back this long, to try clients' time limits (default 0)\n";

}  // namespace

const char* const kUsage = kUsageText.c_str();

// The app's own data directory, so the two agree on where it is (a relative XDG_DATA_HOME is ignored).
std::filesystem::path default_database_path() {
  try {
    return file_io::resolve_app_data_dir() / "service.sqlite3";
  } catch (const file_io::AppDataDirError&) {
    throw std::invalid_argument("cannot find the data directory: set XDG_DATA_HOME or HOME, or pass --db");
  }
}

namespace {

long long number(const std::string& flag, const std::string& text, long long low, long long high) {
  try {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    if (used == text.size() && value >= low && value <= high) return value;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument(flag + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
}

}  // namespace

ServiceConfig parse_command_line(int argc, char** argv) {
  ServiceConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") throw std::invalid_argument(kUsage);
    if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value\n" + kUsage);
    const std::string value = argv[++i];
    if (flag == "--port") {
      config.port = static_cast<int>(number(flag, value, 0, 65535));
    } else if (flag == "--db") {
      config.database = value;
    } else if (flag == "--access-token-lifetime") {
      config.access_token_seconds = number(flag, value, 1, 7LL * 24 * 3600);
    } else if (flag == "--public-base-url") {
      config.public_base_url = value;
    } else if (flag == "--google-account") {
      config.google_accounts.emplace_back(value);
    } else if (flag == "--google-answer-delay") {
      config.google_answer_delay_ms = number(flag, value, 0, 10LL * 60 * 1000);
    } else {
      throw std::invalid_argument("unknown option " + flag + "\n" + kUsage);
    }
  }
  if (config.database.empty()) config.database = default_database_path();
  return config;
}

}  // namespace kovra::service
