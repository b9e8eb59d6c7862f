#pragma once
// The shell's own window commands: dragging the window by the page's drag strip and the maximize toggle.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>

#include "shell/facility.hpp"

namespace kovra::shell {

class WindowFacility final : public Facility {
 public:
  using WindowLookup = std::function<GtkWindow*(std::string_view label)>;
  explicit WindowFacility(WindowLookup lookup);

  std::string_view name() const override { return "window"; }
  std::vector<Command> commands() override;

  // Remembers the last button press in the view, which a drag starts from. Main thread only, as are the commands.
  void track_pointer(const std::string& label, GtkWidget* view);

 private:
  struct Press {
    int button = 0;
    int root_x = 0;
    int root_y = 0;
    guint32 time = 0;
  };
  GtkWindow* window_for(const nlohmann::json& args) const;

  WindowLookup lookup_;
  std::map<std::string, Press, std::less<>> last_press_;
};

}  // namespace kovra::shell
