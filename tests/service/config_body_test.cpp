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
  // Equal numbers of another kind compare equal, yet the checks tell 3 from 3.0 and from 2^64 - 1.
  for (const auto& [key, value] : general.items()) EXPECT_EQ(fast->rest[key].type(), value.type()) << key;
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

// Where JSON readers are known to differ, the fast reader either reads what the general path reads or
// leaves the body to it.
TEST(RegularConfigBody, TextsThatJsonReadersTakeDifferentlyAreReadAsTheGeneralPathReadsThem) {
  const auto item_with = [](const std::string& name, const std::string& extra = "") {
    return body_with(R"({"id":"i1","name":")" + name + R"(","value":"v","sensitive":false,"position":0)" + extra + "}");
  };
  std::string nested_deep = "1", nested_within_limit = "1";
  for (int i = 0; i < 64; ++i) nested_deep = "[" + nested_deep + "]";
  for (int i = 0; i < 40; ++i) nested_within_limit = "[" + nested_within_limit + "]";
  const struct {
    std::string text;
    bool regular;
  } cases[] = {
      // Numbers: out of range either way, past 64 bits, and kinds the checks tell apart.
      {item_with("A", R"(,"extra":1e400)"), false},
      {item_with("A", R"(,"extra":-1e400)"), false},
      {item_with("A", R"(,"extra":1e-400)"), true},
      {item_with("A", R"(,"extra":18446744073709551616)"), false},
      {item_with("A", R"(,"extra":-9223372036854775809)"), false},
      {body_with(kItem, R"("keyVersion":3.0,)"), true},
      {body_with(kItem, R"("keyVersion":18446744073709551615,)"), true},
      {body_with(kItem, R"("keyVersion":-3,"expectedChecksum":1,)"), true},
      {body_with(kItem, R"("keyVersion":-0,)"), false},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":-0})"), true},
      {body_with(R"({"id":"i1","name":"A","value":"v","sensitive":false,"position":1e2})"), false},
      // Repeated keys: the last one counts at the top; in an item the general path decides.
      {body_with(kItem, R"("note":1,"note":"two",)"), true},
      {item_with("A", R"(,"extra":1,"extra":2)"), true},
      {body_with(R"({"id":"i1","id":"i2","name":"A","value":"v","sensitive":false,"position":0})"), false},
      // Escapes and surrogates.
      {item_with(R"(\ud83d\ude00 \u00e9 \u0000 \/ \\)"), true},
      {item_with(R"(\udc00)"), false},
      {item_with(R"(\ud800\u0041)"), false},
      {item_with(R"(\ud800x)"), false},
      {item_with(R"(\x)"), false},
      // Raw UTF-8: well formed, then overlong, an encoded surrogate, cut short; a raw control character.
      {item_with("\xc3\xa9 \xf0\x9f\x98\x80 \x7f"), true},
      {item_with("\xc0\xaf"), false},
      {item_with("\xed\xa0\x80"), false},
      {item_with("\xe2\x82"), false},
      {item_with("\x01"), false},
      // Nesting past the general path's limit, and within it.
      {item_with("A", ",\"extra\":" + nested_deep), false},
      {item_with("A", ",\"extra\":" + nested_within_limit), false},
      // Around the body: white space, a byte-order mark, what follows a NUL, trailing commas.
      {" \t\r\n" + item_with("A") + "\n", true},
      {"\xef\xbb\xbf" + item_with("A"), false},
      {item_with("A") + std::string(1, '\0') + "x", false},
      {body_with(kItem + ","), false},
      {item_with("A", ","), false},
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
