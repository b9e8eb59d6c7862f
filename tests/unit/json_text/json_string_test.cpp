/*
 * Checks append_json_string by appending to a string that already holds text. Each case is
 * compared byte for byte with a fixed expected result, and the output is also checked against
 * nlohmann::json's dump for every ASCII byte and for valid UTF-8. Bytes that are not valid UTF-8
 * are expected to pass through unchanged.
 */
#include "json_text/json_string.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace kovra::json_text {
namespace {

using namespace std::string_view_literals;

// Appending after "prefix:" checks that the function appends rather than overwrites; substr(7)
// removes exactly those seven characters.
std::string as_json_string(std::string_view text) {
  std::string out = "prefix:";
  append_json_string(out, text);
  return out.substr(7);
}

// The fields are string_views so the "sv" literal in the tables can keep embedded NUL bytes, which
// a plain C string would cut short; json holds the expected output including its surrounding
// quotes.
struct Case {
  std::string_view text;
  std::string_view json;
};

// Valid UTF-8: the bytes the JSON library writes as well.
constexpr Case kTextCases[] = {
    {"", R"("")"},
    {"plain / slash", R"("plain / slash")"},
    {"quote \" backslash \\", R"("quote \" backslash \\")"},
    {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {"\x00\x01\x1f"sv, R"("\u0000\u0001\u001f")"},
    {"\x7f", "\"\x7f\""},
    {"\"a\"\n", R"("\"a\"\n")"},
    {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
};

// Bytes that are no UTF-8 are copied as they are (the JSON library would refuse them).
constexpr Case kLoneByteCases[] = {
    {"\xFF", "\"\xFF\""},
    {"a\x80z", "\"a\x80z\""},
    {"cut \xC3", "\"cut \xC3\""},
    {"\xED\xA0\x80\n", "\"\xED\xA0\x80\\n\""},
};

// Both tables are walked as spans of one type; the trace prints the input with escapes so a
// failing control byte can be read.
TEST(JsonString, WritesEachCaseByteForByte) {
  for (const auto& cases : {std::span<const Case>(kTextCases), std::span<const Case>(kLoneByteCases)})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
      EXPECT_EQ(as_json_string(c.text), c.json);
    }
}

// Each ASCII byte sits between 'x' and 'y', so it is tested in the middle of a string; only
// kTextCases is also compared, because dump rejects invalid UTF-8.
TEST(JsonString, AgreesWithTheJsonLibraryOnEveryAsciiByteAndOnValidText) {
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string text{'x', static_cast<char>(byte), 'y'};
    SCOPED_TRACE(byte);
    EXPECT_EQ(as_json_string(text), nlohmann::json(text).dump());
  }
  for (const Case& c : kTextCases) EXPECT_EQ(as_json_string(c.text), nlohmann::json(std::string(c.text)).dump());
}

}  // namespace
}  // namespace kovra::json_text
