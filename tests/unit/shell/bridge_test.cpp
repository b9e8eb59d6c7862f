/*
 * Drives Bridge::handle with a PromiseResponder whose future yields the answer. Two facilities, a
 * native handler and a main-thread runner that runs each task at once on the test thread are
 * registered. A fixed gate admits the echo and later commands only for the local "main" window.
 * The tests cover routing, native commands running on a worker, refusals by key, ACL or unknown
 * name, commands started on the main thread that occupy no worker, the 64-level argument limit,
 * and duplicate command names.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace kovra::shell {
namespace {

// What a responder received: ok tells resolve from reject, and only one of value or error is
// filled.
struct Answer {
  bool ok;
  nlohmann::json value;
  std::string error;
};

// Turns the responder callbacks into a future; a second answer to the same responder would make
// set_value throw std::future_error, so each request may be answered only once.
class PromiseResponder final : public Responder {
 public:
  void resolve(const nlohmann::json& value) override { done.set_value({true, value, {}}); }
  void reject(const std::string& text) override { done.set_value({false, nullptr, text}); }
  std::promise<Answer> done;
};

class EchoFacility final : public Facility {
 public:
  // The facility name is joined with the command names into "plugin:echo|say" and
  // "plugin:echo|fail", the names the gate admits.
  std::string_view name() const override { return "echo"; }
  std::vector<Command> commands() override {
    // "say" echoes args["text"], and at throws if that key is missing; the text of a thrown
    // CommandError becomes the rejection message.
    return {{"say", [](const nlohmann::json& args, const Scope&) -> nlohmann::json { return args.at("text"); }},
            {"fail", [](const nlohmann::json&, const Scope&) -> nlohmann::json { throw CommandError("it failed"); }}};
  }
};

// Answers later, from outside the worker pool, as a dialog does when the user responds.
class LaterFacility final : public Facility {
 public:
  std::string_view name() const override { return "later"; }
  std::vector<Command> commands() override {
    Command hold{"hold"};
    // Stores the responder without answering, so the request stays open until the test resolves
    // it; the thread id is recorded for the check that it ran on the test thread.
    hold.start_on_main = [this](const nlohmann::json&, const Scope&, std::shared_ptr<Responder> responder) {
      started_on.push_back(std::this_thread::get_id());
      held.push_back(std::move(responder));
    };
    Command refuse{"refuse"};
    // A throw inside start_on_main is expected to reach the caller as a rejection carrying the
    // message (see the "refuse" check).
    refuse.start_on_main = [](const nlohmann::json&, const Scope&, std::shared_ptr<Responder>) {
      throw CommandError("no window");
    };
    return {hold, refuse};
  }
  std::vector<std::shared_ptr<Responder>> held;
  std::vector<std::thread::id> started_on;
};

// Twenty characters; the key cases change its last character or shorten it.
constexpr const char* kKey = "0123456789ABCDEFGHIJ";

class BridgeTest : public ::testing::Test {
 protected:
  // The last argument runs each task on the calling thread right away, so the test thread acts as
  // the main thread and start_on_main work finishes inside handle.
  BridgeTest() : bridge(kKey, gate(), workers, [](std::function<void()> task) { task(); }) {
    bridge.add_facility(std::make_shared<EchoFacility>());
    bridge.add_facility(later);
    // Unknown names return nullopt, which the bridge reports as "<name> not found"; the thread is
    // recorded to show where native work ran.
    bridge.set_native_handler([this](std::string_view name, const nlohmann::json&) -> std::optional<nlohmann::json> {
      native_ran_on = std::this_thread::get_id();
      if (name == "native_ping") return nlohmann::json("pong");
      if (name == "native_throw") throw std::runtime_error("disk gone");
      return std::nullopt;
    });
  }

  // Admits only the echo say and fail commands and any later command, and only from the "main"
  // label with a local origin; every other request throws the ACL text.
  static PermissionGate gate() {
    return [](std::string_view name, std::string_view label, bool local) -> Scope {
      if (name == "plugin:echo|fail" || name == "plugin:echo|say" || name.starts_with("plugin:later|")) {
        if (label == "main" && local) return {};
      }
      throw CommandError("Command " + std::string(name) + " not allowed by ACL");
    };
  }

  // The defaults describe a valid local request from the main window, so each test changes only
  // what it means to test.
  Answer send(std::string command, nlohmann::json args = nlohmann::json::object(), std::string key = kKey,
              std::string label = "main", bool local = true) {
    auto responder = std::make_shared<PromiseResponder>();
    auto answer = responder->done.get_future();
    bridge.handle({std::move(command), std::move(args), std::move(key), std::move(label), local}, responder);
    // A request that never gets an answer fails here instead of hanging the suite.
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {false, nullptr, "no answer"};
    return answer.get();
  }

  // Members are built in declaration order, so workers and later exist before bridge's initializer
  // and the constructor body use them, and they outlive bridge.
  WorkerPool workers{2};
  std::thread::id native_ran_on;
  std::shared_ptr<LaterFacility> later = std::make_shared<LaterFacility>();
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

// Native commands touch the disk, where a FIFO or a hung mount can block: the thread that delivers requests
// (the main thread) must never be the one that waits.
TEST_F(BridgeTest, NativeCommandsRunOnAWorkerAndAnyFailureIsARejection) {
  // The native handler ran somewhere other than the test thread that delivered the request.
  auto native = send("native_ping");
  EXPECT_TRUE(native.ok);
  EXPECT_NE(native_ran_on, std::this_thread::get_id());
  // A plain std::runtime_error, not only a CommandError, turns into a rejection with its message.
  auto failed = send("native_throw");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "disk gone");
}

// The key is checked before the ACL, since a wrong key on a granted command gives the key error; a
// shorter key gets the same text as a wrong one. "Native_ping" differs from "native_ping" only in
// case and is still not found.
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

TEST_F(BridgeTest, CommandsThatWaitOnTheMainThreadHoldNoWorker) {
  std::vector<std::future<Answer>> answers;
  // Three requests held open against two workers: if each held a worker, the echo request below
  // would wait, and send's five-second limit would report "no answer".
  for (int i = 0; i < 3; ++i) {  // more than the pool's two workers
    auto responder = std::make_shared<PromiseResponder>();
    answers.push_back(responder->done.get_future());
    bridge.handle({"plugin:later|hold", nlohmann::json::object(), kKey, "main", true}, responder);
  }
  // All three started during handle, because the main-thread runner runs tasks inline.
  ASSERT_EQ(later->held.size(), 3u);
  for (auto id : later->started_on) EXPECT_EQ(id, std::this_thread::get_id());

  auto said = send("plugin:echo|say", {{"text", "still answered"}});
  EXPECT_TRUE(said.ok) << said.error;

  // Resolving out of order from the test thread makes that answer ready at once, while the other
  // two stay pending.
  later->held[1]->resolve(true);
  ASSERT_EQ(answers[1].wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(answers[1].get().value, true);

  auto refused = send("plugin:later|refuse");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "no window");
}

TEST_F(BridgeTest, RefusesArgumentsNestedDeeperThan64Levels) {
  // The outer argument object counts as level one, so nested(3) parses {"text":[[1]]}; nested(64)
  // is the deepest accepted.
  auto nested = [](int depth) {  // the argument object is the first level
    return nlohmann::json::parse("{\"text\":" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}");
  };
  EXPECT_TRUE(send("plugin:echo|say", nested(64)).ok);
  for (int depth : {65, 50000}) {
    auto refused = send("plugin:echo|say", nested(depth));
    EXPECT_FALSE(refused.ok) << depth;
    EXPECT_EQ(refused.error, "invalid args `args` for command `plugin:echo|say`: nested deeper than 64 levels")
        << depth;
  }
}

TEST_F(BridgeTest, DuplicateCommandNamesFailAtRegistration) {
  // A second EchoFacility repeats the "say" and "fail" names, so registration throws
  // std::logic_error.
  EXPECT_THROW(bridge.add_facility(std::make_shared<EchoFacility>()), std::logic_error);
}

}  // namespace
}  // namespace kovra::shell
