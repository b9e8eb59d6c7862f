#include "shell/quit_signals.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace kovra::shell {
namespace {

// Unhandled, each of these signals would end this test process at once.
TEST(QuitOnSignals, EachQuitSignalQuitsTheMainLoopInsteadOfEndingTheProcess) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int quits = 0;
    {
      QuitOnSignals quitting([&] {
        ++quits;
        g_main_loop_quit(loop);
      });
      ASSERT_EQ(std::raise(signal), 0);
      g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    EXPECT_EQ(quits, 1);
  }
}

}  // namespace
}  // namespace kovra::shell
