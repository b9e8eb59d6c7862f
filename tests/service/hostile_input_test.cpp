// Input meant to hurt the service: it is refused, and it costs other clients nothing.
#include <chrono>
#include <future>

#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

using Clock = std::chrono::steady_clock;

class HostileInput : public ServiceTest {};

TEST_F(HostileInput, ADeepBodyIsRefusedWhileAnotherClientSignsIn) {
  const std::size_t depth = 4'000'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  auto hostile = std::async(std::launch::async, [&] {
    return client().Post("/auth/exchange", deep, "application/json");
  });
  const std::string code = sign_in_code("Ann", "ann@example.com");
  const auto started = Clock::now();
  auto exchanged = client().Post("/auth/exchange", json{{"code", code}}.dump(), "application/json");
  const auto took = Clock::now() - started;
  ok(exchanged);
  // Generous: it waited out the whole hostile parse (seconds) before.
  EXPECT_LT(took, std::chrono::seconds(1));

  auto refused = hostile.get();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json::parse(refused->body)["error"], "JSON body nested too deeply");
}

TEST_F(HostileInput, NestingIsAllowedUpToTheLimit) {
  const std::string code = sign_in_code("Bo", "bo@example.com");
  auto body_with = [&](int depth) {
    // The object itself is the first level.
    return R"({"code":")" + code + R"(","extra":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_EQ(client().Post("/auth/exchange", body_with(65), "application/json")->status, 400);
  ok(client().Post("/auth/exchange", body_with(64), "application/json"));
}

TEST_F(HostileInput, IntegersOutsideTheSigned64BitRangeAreRefused) {
  Account ann = sign_in("Ann", "ann@example.com");
  Workspace workspace = create_workspace(ann);
  const std::string path = "/projects/" + workspace.project_id + "/config";
  auto items_at = [](const std::string& position) {
    return R"({"items":[{"id":"i1","name":"HOST","value":"enc","sensitive":false,"position":)" + position + "}]}";
  };
  auto put_raw = [&](const std::string& body) {
    return client().Put(path.c_str(), {{"Authorization", "Bearer " + ann.access_token}}, body, "application/json");
  };
  for (const char* position : {"18446744073709551615", "9223372036854775808", "1e30", "1.5"})
    EXPECT_EQ(put_raw(items_at(position))->status, 400) << position;
  ok(put_raw(items_at("9223372036854775807")));
  EXPECT_EQ(ok(get(ann, path))[0]["position"], 9223372036854775807LL);
}

}  // namespace
}  // namespace kovra::service::testing
