#include "store/config_body.hpp"

#include <gtest/gtest.h>

#include <string>

#include "http/api_error.hpp"

namespace kovra::service::testing {
namespace {

const std::string kProject = "p1";

std::string body_with(const std::string& items, const std::string& rest = "") {
  return "{" + rest + "\"items\":[" + items + "]}";
}

const std::string kItem = R"({"id":"i1","name":"HOST","value":"enc","sensitive":false,"position":0})";

// Whatever the fast reader takes, the general path reads the same: the same items, the same other fields.
void expect_same_as_general_path(const std::string& text, bool regular) {
  SCOPED_TRACE(text);
  const auto fast = read_regular_config_body(text, kProject);
  EXPECT_EQ(fast.has_value(), regular);
  if (!fast) return;
  json general = parse_json_object(text);
  const IncomingList list = read_config_list(required_array(general, "items"), kProject);
  EXPECT_EQ(fast->items, list.items);
  general["items"] = json::array();
  EXPECT_EQ(fast->rest, general);
}

TEST(RegularConfigBody, ReadsWhatTheGeneralPathReadsAndLeavesItEverythingElse) {
  const std::string full =
      R"({"projectId":"p1","id":" i2","name":"A\u00e9\n\"q\"","value":"v","sensitive":true,"position":-5,)"
      R"("category":"Net","secretManagerName":null,"secretManagerConfigId":"c","secretManagerVersion":"7",)"
      R"("secretManagerLastSyncAt":"2026-12-15T03:00:00.000Z","createdAt":"x","creator":{"name":"Ann","tags":[1,[2]]},)"
      R"("extra":1.5e3,"huge":18446744073709551615})";
  std::string deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  const struct {
    std::string text;
    bool regular;
  } cases[] = {
      {body_with(""), true},
      {body_with(kItem + "," + full), true},
      {body_with(kItem, R"("expectedChecksum":"abc","keyVersion":3,"note":null,)"), true},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":9223372036854775807})"), true},
      // Left to the general path, which refuses or reads each its own way.
      {body_with("5"), false},
      {body_with(R"({"id":"i1","value":"v","sensitive":false,"position":0})"), false},
      {body_with(R"({"id":"i1","name":null,"value":"v","sensitive":false,"position":0})"), false},
      {body_with(R"({"id":" ","name":"A","value":"v","sensitive":false,"position":0})"), false},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":1.0})"), false},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":9223372036854775808})"), false},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":1,"position":0})"), false},
      {body_with(R"({"id":"i1","name":"A","name":"B","value":"v","sensitive":false,"position":0})"), false},
      {body_with(R"({"id":"i1","name":["A"],"value":"v","sensitive":false,"position":0})"), false},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":0,"projectId":"p2"})"), false},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":0,"extra":)" + deep + "}"), false},
      {body_with(kItem, R"("items":[],)"), false},
      {R"({"items":[],"items":5})", false},
      {R"({"items":null})", false},
      {R"({"other":{"a":1},"items":[]})", false},
      {"[" + kItem + "]", false},
      {body_with(kItem) + "x", false},
      {R"({"items":[{"id":"i1","name":"\ud800","value":"v","sensitive":false,"position":0}]})", false},
      {"{\"items\":[{\"id\":\"i1\",\"name\":\"\xff\",\"value\":\"v\",\"sensitive\":false,\"position\":0}]}", false},
  };
  for (const auto& c : cases) expect_same_as_general_path(c.text, c.regular);
}

TEST(RegularConfigBody, ADuplicateIdIsRefusedAsOnTheGeneralPath) {
  const auto body = read_regular_config_body(body_with(kItem + "," + kItem), kProject);
  ASSERT_TRUE(body);
  EXPECT_THROW(checked_config_list(body->items), ApiError);
}

}  // namespace
}  // namespace kovra::service::testing
