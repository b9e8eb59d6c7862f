#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

namespace kovra::testing {
extern const std::string_view embedded_fixture;
}

namespace {

// Bytes that would end or bend a string literal (quotes, backslashes, raw-string delimiters, NUL,
// bytes above 0x7F) must come through unchanged.
TEST(EmbedText, KeepsEveryByteOfTheFile) {
  std::ifstream in(EMBED_FIXTURE, std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(file.size(), 22u);
  EXPECT_EQ(kovra::testing::embedded_fixture, file);
}

}  // namespace
