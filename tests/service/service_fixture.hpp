#pragma once
// Runs the stand-in service in-process on a free loopback port, over a fresh
// database, with a clock the test moves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "server.hpp"

namespace kovra::service::testing {

using nlohmann::json;

struct Account {
  std::string id;
  std::string access_token;
  std::string refresh_token;
};

// An organization with its general team and one project in that team.
struct Workspace {
  std::string organization_id;
  std::string team_id;
  std::string project_id;
};

// Base64 of 32 bytes, a valid key text; `seed` makes it distinct.
std::string key_text(char seed);

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void start();
  void stop();
  // Stops and starts again over the same database.
  void restart();

  httplib::Client client() const;
  // The linking code shown after the local account form is sent.
  std::string sign_in_code(const std::string& name, const std::string& email);
  Account sign_in(const std::string& name, const std::string& email);

  httplib::Result get(const Account& who, const std::string& path);
  httplib::Result post(const Account& who, const std::string& path, const json& body);
  httplib::Result put(const Account& who, const std::string& path, const json& body);
  httplib::Result del(const Account& who, const std::string& path);

  // The multipart upload of an encrypted file; a `key_version` is sent as its "keyVersion" part.
  httplib::Result upload(const Account& who, const std::string& project_id, const std::string& data,
                         const std::string& name = "notes.txt", const std::string& key_version = "");

  // Expects a 2xx answer with a JSON body, and returns the body.
  json ok(const httplib::Result& result);

  Workspace create_workspace(const Account& owner, const std::string& name = "Acme");
  void add_member(const Account& owner, const Workspace& workspace, const Account& user, const std::string& role);

  void advance_seconds(std::int64_t seconds) { now_ms_ += seconds * 1000; }

  ServiceConfig config_;
  std::filesystem::path directory_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::int64_t> now_ms_{1'800'000'000'000};
};

}  // namespace kovra::service::testing
