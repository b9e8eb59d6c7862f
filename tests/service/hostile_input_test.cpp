// Input meant to hurt the service: it is refused, and it costs other clients nothing.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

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

TEST_F(HostileInput, IdleConnectionsDoNotStopTheService) {
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    idle.push_back(fd);
  }
  const auto started = Clock::now();
  auto answer = client().Get("/auth/login?app=kovra");
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(took, std::chrono::seconds(2)) << "it waited for idle sockets to time out";
  for (int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace kovra::service::testing
