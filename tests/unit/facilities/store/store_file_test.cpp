/*
 * Tests serialize_store and parse_store, the text form of a store file. Serializing writes one
 * JSON object with two-space indentation, top-level entries in the order of StoreEntries, nested
 * members sorted bytewise, and no trailing newline. Parsing takes exactly one JSON object with
 * optional surrounding whitespace and yields nothing for anything else. ValuesReadBackUnchanged
 * ties the two together by a round trip.
 */
#include "facilities/store/store_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovra::facilities::store {
namespace {

using nlohmann::json;

TEST(StoreFile, OneEntryIsWrittenByteForByte) {
  struct Case {
    json value;
    std::string text;  // what follows "{\n  \"k\": " up to the closing "\n}"
  } cases[] = {
      {"plain", R"("plain")"},
      {"quote \" backslash \\ slash / ", R"("quote \" backslash \\ slash / ")"},
      {"\b\f\n\r\t\x01\x1f\x7f", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {json::array(), "[]"},
      {json::object(), "{}"},
      {json::parse(R"({"b": 1, "a": [1, {"z": null, "y": "x"}, []]})"),
       "{\n    \"a\": [\n      1,\n      {\n        \"y\": \"x\",\n        \"z\": null\n      },\n      []\n    ],\n"
       "    \"b\": 1\n  }"},
      // byte order: upper case before lower case, non-ASCII after everything ASCII
      {json::parse(R"({"z": 1, "é": 2, "b": 3, "B": 4})"),
       "{\n    \"B\": 4,\n    \"b\": 3,\n    \"z\": 1,\n    \"\xC3\xA9\": 2\n  }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(serialize_store({{"k", c.value}}), "{\n  \"k\": " + c.text + "\n}");
  }
}

TEST(StoreFile, AFileMappingComesOutWithSortedMembers) {
  json mapping = {{"projectId", "p1"},          {"linkedAt", "2026-01-01T00:00:00.000Z"},
                  {"filePath", "/home/u/.env"}, {"lastRemoteChecksum", "r"},
                  {"lastLocalChecksum", "l"},   {"devicePublicKey", "pk"}};
  EXPECT_EQ(serialize_store({{"mapping:pk:p1", mapping}}),
            "{\n  \"mapping:pk:p1\": {\n"
            "    \"devicePublicKey\": \"pk\",\n"
            "    \"filePath\": \"/home/u/.env\",\n"
            "    \"lastLocalChecksum\": \"l\",\n"
            "    \"lastRemoteChecksum\": \"r\",\n"
            "    \"linkedAt\": \"2026-01-01T00:00:00.000Z\",\n"
            "    \"projectId\": \"p1\"\n"
            "  }\n}");
}

TEST(StoreFile, TopLevelEntriesFollowTheMapOrder) {
  StoreEntries entries{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  std::string expected = "{";
  for (const auto& [key, value] : entries)
    expected += (expected.size() > 1 ? ",\n  \"" : "\n  \"") + key + "\": " + value.dump();
  EXPECT_EQ(serialize_store(entries), expected + "\n}");
  // An empty store writes {} with no newlines.
  EXPECT_EQ(serialize_store({}), "{}");
}

TEST(StoreFile, OnlyOneObjectLoads) {
  struct Case {
    std::string text;
    bool loads;
  } cases[] = {
      {"{}", true},
      {" \n\t{\"a\": 1}\r\n ", true},
      {"", false},
      {"[]", false},
      {"{", false},
      {"null", false},
      {"{} {}", false},
      {"{}x", false},
      {"{\"a\": \"\xFF\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(parse_store(c.text).has_value(), c.loads);
  }
}

TEST(StoreFile, ValuesReadBackUnchanged) {
  StoreEntries entries{{"line", "a\nb"},
                       {"nested", json::parse(R"({"x": [1, 2.5, "\u0000\t", {"y": {}}], "w": false})")},
                       {"big", 1e300},
                       {"tiny", -2.2250738585072014e-308}};
  auto back = parse_store(serialize_store(entries));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, entries);
}

}  // namespace
}  // namespace kovra::facilities::store
