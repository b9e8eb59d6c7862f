#include "app/app_data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kovra::app {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataDir, FollowsXdgDataHomeElseTheHomeDefault) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data", "/home/u", "/data/com.holmvarden.kovra"},
      {nullptr, "/home/u", "/home/u/.local/share/com.holmvarden.kovra"},
      {"", "/home/u", "/home/u/.local/share/com.holmvarden.kovra"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.holmvarden.kovra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(resolve_app_data_dir(), c.expected);
  }
}

}  // namespace
}  // namespace kovra::app
