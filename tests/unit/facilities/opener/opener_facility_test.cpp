/*
 * Tests the opener facility, whose one command hands a URL to an injected launcher only when the
 * request's Scope allows it. The launcher here records URLs in launched, so each test checks both
 * the answer and whether anything was opened. The last test pins the page script to the link-click
 * file on disk byte for byte.
 */
#include "facilities/opener/opener_facility.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace kovra::facilities::opener {
namespace {

using nlohmann::json;

class OpenerFacilityTest : public ::testing::Test {
 protected:
  std::string open(const std::string& url, const shell::Scope& scope = kDefaultUrlScope) {
    try {
      facility.commands().at(0).run({{"url", url}}, scope);
      return "opened";
    } catch (const shell::CommandError& error) {
      return error.what();
    }
  }

  std::vector<std::string> launched;
  // Launches are only recorded; nothing is actually opened.
  OpenerFacility facility{[this](const std::string& url) { launched.push_back(url); }};
};

TEST_F(OpenerFacilityTest, OpensOnlyTheFourSchemesOfItsScope) {
  const std::string allowed[] = {"https://localhost:8080/auth/login?app=kovra", "http://example.com/a/b#c",
                                 "mailto:team@example.com", "tel:+4912345"};
  for (const auto& url : allowed) EXPECT_EQ(open(url), "opened") << url;
  EXPECT_EQ(launched, std::vector<std::string>(std::begin(allowed), std::end(allowed)));

  launched.clear();
  // Matching is exact and case sensitive: an upper-case scheme, a leading space and https without
  // "//" are refused along with other schemes, and the refusal repeats the URL as given, the empty
  // one included.
  for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https:example.com",
                                "HTTPS://example.com", " https://example.com", "kovra://localhost/", ""})
    EXPECT_EQ(open(url), "Not allowed to open url " + url) << url;
  EXPECT_TRUE(launched.empty());
}

TEST_F(OpenerFacilityTest, TheScopeOfTheRequestDecides) {
  // An empty Scope allows nothing, so even a plain https URL is refused.
  EXPECT_EQ(open("https://example.com", {}), "Not allowed to open url https://example.com");
  // The allow pattern for any https URL is overridden by the deny pattern for evil.* hosts.
  EXPECT_EQ(open("https://evil.example", {{"https://*"}, {"https://evil.*"}}),
            "Not allowed to open url https://evil.example");
  EXPECT_TRUE(launched.empty());
}

TEST(OpenerPageScript, IsTheLinkClickFileByteForByte) {
  // Binary mode keeps line endings as they are, so the comparison is exact.
  std::ifstream in(LINK_CLICK_SCRIPT, std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(OpenerFacility().page_script(), file);
}

}  // namespace
}  // namespace kovra::facilities::opener
