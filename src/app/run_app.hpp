#pragma once
// The app's start-up and run.

namespace kovra::app {

struct RunOptions {
  bool automation = false;
};

// The whole start-up; ends the process and never returns.
[[noreturn]] void run_app(const RunOptions& options);

}  // namespace kovra::app
