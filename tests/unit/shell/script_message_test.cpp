// The bridge reads the page's messages and builds its replies as JavaScript values; what it reads
// and what the page receives must be what JSON would carry.
#include "shell/script_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovra::shell {
namespace {

using nlohmann::json;

class ScriptMessageTest : public ::testing::Test {
 protected:
  ScriptMessageTest() : context(jsc_context_new()) {}

  GObjectPtr<JSCValue> evaluate(const std::string& source) {
    return GObjectPtr<JSCValue>(jsc_context_evaluate(context.get(), source.c_str(), -1));
  }

  // JSON.stringify of the value, read back: what the bridge got before it read values directly.
  static json stringified(JSCValue* value) {
    GCharPtr text(jsc_value_to_json(value, 0));
    return json::parse(text.get());
  }

  GObjectPtr<JSCContext> context;
};

TEST_F(ScriptMessageTest, ReadsAValueAsJsonWouldCarryIt) {
  const char* const cases[] = {
      R"(({ password: "pässwörd 🔑", snapshotPath: "/a/vault_u.hold", nested: { list: [1, "two", null, true] } }))",
      R"(({ value: [0, 1, 127, 128, 255] }))",
      R"(({ a: undefined, f() {}, list: [undefined, () => 1, NaN, Infinity, -Infinity] }))",
      R"(({ whole: -0, negative: -7, half: 1.5, exact: 9007199254740992, huge: 1e21, tiny: 5e-324 }))",
      R"(({ when: new Date(0), inner: { toJSON() { return "replaced"; } } }))",
      R"(({ bytes: new Uint8Array([3, 4]), map: new Map([[1, 2]]), empty: {}, none: [] }))",
      R"(({ text: "a\u0000b", "__proto__x": 1, ["__proto__"]: 2 }))",
      R"([[[["deep"]]]])",
  };
  for (const char* source : cases) {
    auto value = evaluate(source);
    EXPECT_EQ(json_from_value(value.get(), kMaxArgsDepth), stringified(value.get())) << source;
  }
}

TEST_F(ScriptMessageTest, RepliesReachThePageAsJsonWouldCarryThem) {
  const json values[] = {
      nullptr,
      true,
      json::array({0, 1, 254, 255}),
      json{{"contents", "KEY=välue\n# 🔑\n"}, {"n", -3}, {"f", 0.25}, {"big", 18446744073709551615u}},
      json{{"__proto__", {{"kept", true}}}, {"list", json::array({json::object(), json::array(), "a\u0000b"})}},
      "",
  };
  for (const auto& value : values) {
    auto reply = resolved_reply(context.get(), value);
    EXPECT_EQ(stringified(reply.get()), (json{{"ok", true}, {"value", value}})) << value.dump();
  }
  auto refusal = rejected_reply(context.get(), "Failed to read file: No such file or directory (os error 2)");
  EXPECT_EQ(stringified(refusal.get()),
            (json{{"ok", false}, {"error", "Failed to read file: No such file or directory (os error 2)"}}));
  // Bytes that are no UTF-8 (a file name, say) arrive with each bad byte replaced.
  auto bad = resolved_reply(context.get(), std::string("name\xff.txt"));
  EXPECT_EQ(stringified(bad.get()), (json{{"ok", true}, {"value", "name\xEF\xBF\xBD.txt"}}));
}

TEST_F(ScriptMessageTest, ReadsTheRequestAndRefusesWhatIsNone) {
  auto message = evaluate(R"(({ cmd: "plugin:vault|initialize", key: "K", args: { password: "p" } }))");
  auto request = request_from_message(message.get(), true);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->command, "plugin:vault|initialize");
  EXPECT_EQ(request->invoke_key, "K");
  EXPECT_EQ(request->args, (json{{"password", "p"}}));
  EXPECT_TRUE(request->local_origin);

  // Another origin's arguments are never read: the bridge refuses that page whatever it sends.
  auto remote = request_from_message(message.get(), false);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->args, json::object());
  EXPECT_FALSE(remote->local_origin);

  auto no_args = request_from_message(evaluate(R"(({ cmd: "check_vault_exists", key: "K" }))").get(), true);
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, json::object());

  for (const char* none : {"42", R"("cmd")", R"(({ key: "K" }))", R"(({ cmd: 7 }))"})
    EXPECT_FALSE(request_from_message(evaluate(none).get(), true)) << none;
}

TEST_F(ScriptMessageTest, RefusesArgumentsNestedDeeperThanTheBridgeTakes) {
  auto nested = [&](int levels) {
    return evaluate("(() => { let v = 1; for (let i = 0; i < " + std::to_string(levels) +
                    "; i++) v = [v]; return { cmd: 'plugin:store|set', key: 'K', args: v }; })()");
  };
  EXPECT_TRUE(request_from_message(nested(64).get(), true));
  for (int levels : {65, 50000}) {
    try {
      request_from_message(nested(levels).get(), true);
      ADD_FAILURE() << levels << " levels were read";
    } catch (const NestedTooDeep& refusal) {
      EXPECT_STREQ(refusal.what(), nested_too_deep_text("plugin:store|set").c_str());
    }
  }
}

}  // namespace
}  // namespace kovra::shell
