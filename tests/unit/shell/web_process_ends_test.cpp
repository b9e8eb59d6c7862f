#include "shell/web_process_ends.hpp"

#include <gtest/gtest.h>

namespace kovra::shell {
namespace {

using std::chrono::seconds;

TEST(WebProcessEnds, ReloadsUntilTooManyEndsComeWithinTheWindow) {
  WebProcessEnds ends(2, seconds(60));
  const auto start = WebProcessEnds::Clock::time_point{};
  EXPECT_TRUE(ends.reload_after_end(start));
  EXPECT_TRUE(ends.reload_after_end(start + seconds(10)));
  EXPECT_FALSE(ends.reload_after_end(start + seconds(20))) << "a third end within a minute";
}

TEST(WebProcessEnds, EndsOlderThanTheWindowNoLongerCount) {
  WebProcessEnds ends(2, seconds(60));
  const auto start = WebProcessEnds::Clock::time_point{};
  EXPECT_TRUE(ends.reload_after_end(start));
  EXPECT_TRUE(ends.reload_after_end(start + seconds(30)));
  EXPECT_TRUE(ends.reload_after_end(start + seconds(60))) << "the first end has left the window";
  EXPECT_FALSE(ends.reload_after_end(start + seconds(70)));
}

}  // namespace
}  // namespace kovra::shell
