#include "shell/z85.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "shell/invoke_key.hpp"

namespace kovra::shell {
namespace {

TEST(Z85, EncodesTheStandardsTestVector) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::uint8_t edges[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(edges), "00000%nSc0");
  EXPECT_EQ(z85_encode({}), "");
}

TEST(Z85, RefusesALengthThatIsNotAMultipleOfFour) {
  const std::uint8_t three[] = {1, 2, 3};
  EXPECT_THROW(z85_encode(three), std::invalid_argument);
}

TEST(InvokeKey, IsTwentyZ85CharactersAndNewEachTime) {
  constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string first = make_invoke_key(), second = make_invoke_key();
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(first.find_first_not_of(kAlphabet), std::string::npos) << first;
  EXPECT_NE(first, second);
}

TEST(InvokeKey, SourceBytesAreEncodedAsDrawn) {
  auto fixed = [](std::span<std::uint8_t> buffer) {
    const std::uint8_t pattern[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = pattern[i % 8];
    return 0;
  };
  EXPECT_EQ(make_invoke_key(fixed), "HelloWorldHelloWorld");
}

TEST(InvokeKeyDeathTest, FailingRandomSourceIsFatalAndNamesTheError) {
  auto failing = [](std::span<std::uint8_t>) { return ENOSYS; };
  EXPECT_DEATH(make_invoke_key(failing), "system random source: Function not implemented \\(os error 38\\)");
}

TEST(SystemRandom, FillsBuffersLargerThanOneRequest) {
  std::vector<std::uint8_t> buffer(1000, 0);
  ASSERT_EQ(system_random(buffer), 0);
  // 1000 zero bytes from a working source are practically impossible; a tail left unfilled is not.
  EXPECT_NE(std::count(buffer.begin() + 744, buffer.end(), 0), 256);
}

}  // namespace
}  // namespace kovra::shell
