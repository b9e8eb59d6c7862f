#include "shell/quit_signals.hpp"

#include <glib-unix.h>

#include <csignal>

namespace kovra::shell {

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<QuitOnSignals*>(self)->quit_();
          return G_SOURCE_CONTINUE;
        },
        this));
}

QuitOnSignals::~QuitOnSignals() {
  for (guint source : sources_) g_source_remove(source);
}

}  // namespace kovra::shell
