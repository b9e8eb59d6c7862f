#pragma once
// SIGTERM, SIGINT and SIGHUP (a session's log-out, a service manager, Ctrl+C in a terminal) end the app as a
// quit from its menu does: they are taken on the main loop, so the exit work (open dialogs answered, unsaved
// stores and vaults written) runs before the process ends.
#include <glib.h>

#include <functional>
#include <vector>

namespace kovra::shell {

class QuitOnSignals {
 public:
  // `quit` runs on the default main context's loop, once per signal received.
  explicit QuitOnSignals(std::function<void()> quit);
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  std::function<void()> quit_;
  std::vector<guint> sources_;
};

}  // namespace kovra::shell
