#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <future>

namespace kovra::shell {
namespace {

struct Answer {
  bool ok;
  nlohmann::json value;
  std::string error;
};

class PromiseResponder final : public Responder {
 public:
  void resolve(const nlohmann::json& value) override { done.set_value({true, value, {}}); }
  void reject(const std::string& text) override { done.set_value({false, nullptr, text}); }
  std::promise<Answer> done;
};

class EchoFacility final : public Facility {
 public:
  std::string_view name() const override { return "echo"; }
  std::vector<Command> commands() override {
    return {{"say", [](const nlohmann::json& args, const Scope&) -> nlohmann::json { return args.at("text"); }},
            {"fail", [](const nlohmann::json&, const Scope&) -> nlohmann::json { throw CommandError("it failed"); }}};
  }
};

constexpr const char* kKey = "0123456789ABCDEFGHIJ";

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : bridge(kKey, gate(), workers, [](std::function<void()> task) { task(); }) {
    bridge.add_facility(std::make_shared<EchoFacility>());
    bridge.set_native_handler([](std::string_view name, const nlohmann::json&) -> std::optional<nlohmann::json> {
      if (name == "native_ping") return nlohmann::json("pong");
      return std::nullopt;
    });
  }

  static PermissionGate gate() {
    return [](std::string_view name, std::string_view label, bool local) -> Scope {
      if (name == "plugin:echo|fail" || name == "plugin:echo|say") {
        if (label == "main" && local) return {};
      }
      throw CommandError("Command " + std::string(name) + " not allowed by ACL");
    };
  }

  Answer send(std::string command, nlohmann::json args = nlohmann::json::object(), std::string key = kKey,
              std::string label = "main", bool local = true) {
    auto responder = std::make_shared<PromiseResponder>();
    auto answer = responder->done.get_future();
    bridge.handle({std::move(command), std::move(args), std::move(key), std::move(label), local}, responder);
    return answer.get();
  }

  WorkerPool workers{2};
  Bridge bridge;
};

TEST_F(BridgeTest, RoutesFacilityAndNativeCommands) {
  auto said = send("plugin:echo|say", {{"text", "hi"}});
  EXPECT_TRUE(said.ok);
  EXPECT_EQ(said.value, "hi");
  auto native = send("native_ping");
  EXPECT_TRUE(native.ok);
  EXPECT_EQ(native.value, "pong");
  auto failed = send("plugin:echo|fail");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "it failed");
}

TEST_F(BridgeTest, RefusesBeforeAnythingRuns) {
  struct Case {
    const char* what;
    std::string command, key, label;
    bool local;
    std::string error;
  };
  const Case cases[] = {
      {"wrong key", "native_ping", "0123456789ABCDEFGHIX", "main", true, "invalid invoke key"},
      {"short key", "plugin:echo|say", "0123", "main", true, "invalid invoke key"},
      {"other window", "plugin:echo|say", kKey, "other", true, "Command plugin:echo|say not allowed by ACL"},
      {"remote origin", "plugin:echo|say", kKey, "main", false, "Command plugin:echo|say not allowed by ACL"},
      {"not granted", "plugin:echo|secret", kKey, "main", true, "Command plugin:echo|secret not allowed by ACL"},
      {"native from a remote origin", "native_ping", kKey, "main", false, "Command native_ping not allowed by ACL"},
      {"unknown native", "Native_ping", kKey, "main", true, "Native_ping not found"},
  };
  for (const auto& c : cases) {
    auto answer = send(c.command, {{"text", "x"}}, c.key, c.label, c.local);
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.error, c.error) << c.what;
  }
}

TEST_F(BridgeTest, DuplicateCommandNamesFailAtRegistration) {
  EXPECT_THROW(bridge.add_facility(std::make_shared<EchoFacility>()), std::logic_error);
}

}  // namespace
}  // namespace kovra::shell
