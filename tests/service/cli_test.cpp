#include "cli.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "config/build_settings.hpp"

namespace kovra::service {
namespace {

ServiceConfig parse(std::vector<std::string> words) {
  words.insert(words.begin(), "kovra-service");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ReadsEveryFlagAndDefaultsToTheAppDataArea) {
  ServiceConfig config = parse({"--port", "9090", "--db", "/tmp/x.sqlite3", "--access-token-lifetime", "60",
                                "--public-base-url", "http://127.0.0.1:9090", "--google-account", "a.json",
                                "--google-account", "b.json", "--google-answer-delay", "2500"});
  EXPECT_EQ(config.port, 9090);
  EXPECT_EQ(config.database, "/tmp/x.sqlite3");
  EXPECT_EQ(config.access_token_seconds, 60);
  EXPECT_EQ(config.public_base_url, "http://127.0.0.1:9090");
  EXPECT_EQ(config.google_accounts.size(), 2u);
  EXPECT_EQ(config.google_answer_delay_ms, 2500);
  EXPECT_EQ(config.host, "127.0.0.1");

  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(parse({}).database, std::filesystem::path("/data") / config::kIdentity.identifier / "service.sqlite3");
  // The app's own data directory, which ignores a relative XDG_DATA_HOME as XDG asks.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(parse({}).database,
            std::filesystem::path("/home/u/.local/share") / config::kIdentity.identifier / "service.sqlite3");
  EXPECT_EQ(parse({}).port, 8080);
  EXPECT_EQ(parse({}).google_answer_delay_ms, 0);
}

TEST(CommandLine, RefusesUnknownFlagsAndBadNumbers) {
  const std::vector<std::vector<std::string>> bad = {{"--port"},
                                                     {"--port", "70000"},
                                                     {"--port", "80a"},
                                                     {"--access-token-lifetime", "0"},
                                                     {"--google-answer-delay", "-1"},
                                                     {"--verbose", "1"}};
  for (const auto& words : bad) EXPECT_THROW(parse(words), std::invalid_argument) << words[0];
}

}  // namespace
}  // namespace kovra::service
