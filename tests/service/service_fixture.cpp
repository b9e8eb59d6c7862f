#include "service_fixture.hpp"

#include <chrono>
#include <regex>

#include "auth/tokens.hpp"

namespace kovra::service::testing {

std::string key_text(char seed) { return base64_encode(std::string(32, seed)); }

void ServiceTest::SetUp() {
  directory_ = std::filesystem::temp_directory_path() / ("kovra-service-test-" + new_id());
  std::filesystem::create_directories(directory_);
  config_.port = 0;
  config_.database = directory_ / "service.sqlite3";
  config_.clock = [this] { return now_ms_.load(); };
  start();
}

void ServiceTest::TearDown() {
  stop();
  std::filesystem::remove_all(directory_);
}

void ServiceTest::start() {
  server_ = std::make_unique<Server>(config_);
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->run(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ServiceTest::stop() {
  if (!server_) return;
  server_->stop();
  thread_.join();
  server_.reset();
}

void ServiceTest::restart() {
  stop();
  start();
}

httplib::Client ServiceTest::client() const { return httplib::Client("127.0.0.1", port_); }

std::string ServiceTest::sign_in_code(const std::string& name, const std::string& email) {
  auto page = client().Post("/auth/login", httplib::Params{{"app", "kovra"}, {"name", name}, {"email", email}});
  EXPECT_EQ(page->status, 200) << page->body;
  std::smatch match;
  static const std::regex code(R"(id="linking-code">([0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4})<)");
  if (!std::regex_search(page->body, match, code)) {
    ADD_FAILURE() << "no linking code in " << page->body;
    return "";
  }
  return match[1];
}

Account ServiceTest::sign_in(const std::string& name, const std::string& email) {
  json answer =
      ok(client().Post("/auth/exchange", json{{"code", sign_in_code(name, email)}}.dump(), "application/json"));
  return {answer["user"]["id"], answer["accessToken"], answer["refreshToken"]};
}

namespace {

httplib::Headers bearer(const Account& who) { return {{"Authorization", "Bearer " + who.access_token}}; }

}  // namespace

httplib::Result ServiceTest::get(const Account& who, const std::string& path) {
  return client().Get(path.c_str(), bearer(who));
}

httplib::Result ServiceTest::post(const Account& who, const std::string& path, const json& body) {
  return client().Post(path.c_str(), bearer(who), body.dump(), "application/json");
}

httplib::Result ServiceTest::put(const Account& who, const std::string& path, const json& body) {
  return client().Put(path.c_str(), bearer(who), body.dump(), "application/json");
}

httplib::Result ServiceTest::del(const Account& who, const std::string& path) {
  return client().Delete(path.c_str(), bearer(who));
}

httplib::Result ServiceTest::upload(const Account& who, const std::string& project_id, const std::string& data,
                                    const std::string& name, const std::string& key_version) {
  httplib::MultipartFormDataItems form{{"file", data, "blob", "application/octet-stream"},
                                       {"name", name, "", ""},
                                       {"encryptedFek", "fek-under-project-key", "", ""},
                                       {"checksum", std::string(64, 'a'), "", ""},
                                       {"mimeType", "text/plain", "", ""},
                                       {"originalSize", std::to_string(data.size()), "", ""}};
  if (!key_version.empty()) form.push_back({"keyVersion", key_version, "", ""});
  return client().Post(("/projects/" + project_id + "/files").c_str(), bearer(who), form);
}

json ServiceTest::ok(const httplib::Result& result) {
  if (!result) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return json();
  }
  EXPECT_GE(result->status, 200) << result->body;
  EXPECT_LT(result->status, 300) << result->body;
  json body = json::parse(result->body, nullptr, false);
  EXPECT_FALSE(body.is_discarded()) << "not JSON: " << result->body;
  return body;
}

Workspace ServiceTest::create_workspace(const Account& owner, const std::string& name) {
  Workspace workspace;
  workspace.organization_id = ok(post(owner, "/organizations",
                                      {{"name", name},
                                       {"encryptedOrganizationKey", "sealed-org-key"},
                                       {"generalTeamEncryptedKey", "team-key-under-org-key"},
                                       {"generalTeamUserEncryptedKey", "sealed-team-key"}}))["id"];
  workspace.team_id = ok(get(owner, "/teams?organizationId=" + workspace.organization_id))[0]["id"];
  ok(post(owner, "/projects",
          {{"name", name + " app"},
           {"organizationId", workspace.organization_id},
           {"teamId", workspace.team_id},
           {"encryptedKey", "project-key-under-team-key"}}));
  for (const json& project : ok(get(owner, "/projects")))
    if (project["organizationId"] == workspace.organization_id) workspace.project_id = project["id"];
  return workspace;
}

void ServiceTest::add_member(const Account& owner, const Workspace& workspace, const Account& user,
                             const std::string& role) {
  json body{{"userId", user.id}, {"role", role}};
  if (role != "member") body["encryptedOrganizationKey"] = "sealed-org-key-for-" + user.id;
  ok(post(owner, "/organizations/" + workspace.organization_id + "/members", body));
}

}  // namespace kovra::service::testing
