#include "shell/core_facilities.hpp"

#include "shell/main_thread.hpp"

namespace kovra::shell {

WindowFacility::WindowFacility(WindowLookup lookup) : lookup_(std::move(lookup)) {}

GtkWindow* WindowFacility::window_for(const nlohmann::json& args) const {
  std::string label = args.is_object() && args.contains("label") && args["label"].is_string()
                          ? args["label"].get<std::string>()
                          : "main";
  GtkWindow* window = lookup_(label);
  if (!window) throw CommandError("window not found");
  return window;
}

void WindowFacility::track_pointer(const std::string& label, GtkWidget* view) {
  struct Tracking {
    WindowFacility* self;
    std::string label;
  };
  g_signal_connect_data(
      view, "button-press-event",
      G_CALLBACK((+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
        auto* tracking = static_cast<Tracking*>(data);
        std::lock_guard lock(tracking->self->mutex_);
        tracking->self->last_press_[tracking->label] =
            Press{static_cast<int>(event->button), static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                  event->time};
        return FALSE;
      })),
      new Tracking{this, label}, [](gpointer data, GClosure*) { delete static_cast<Tracking*>(data); },
      GConnectFlags(0));
}

std::vector<Command> WindowFacility::commands() {
  return {
      {"start_dragging",
       [this](const nlohmann::json& args, const Scope&) -> nlohmann::json {
         std::string label = args.value("label", std::string("main"));
         run_on_main<void>([&] {
           GtkWindow* window = window_for(args);
           Press press;
           {
             std::lock_guard lock(mutex_);
             auto it = last_press_.find(label);
             if (it == last_press_.end()) throw CommandError("no pointer press to drag from");
             press = it->second;
           }
           gtk_window_begin_move_drag(window, press.button, press.root_x, press.root_y, press.time);
         });
         return nullptr;
       }},
      {"internal_toggle_maximize",
       [this](const nlohmann::json& args, const Scope&) -> nlohmann::json {
         run_on_main<void>([&] {
           GtkWindow* window = window_for(args);
           if (gtk_window_is_maximized(window))
             gtk_window_unmaximize(window);
           else
             gtk_window_maximize(window);
         });
         return nullptr;
       }},
  };
}

}  // namespace kovra::shell
