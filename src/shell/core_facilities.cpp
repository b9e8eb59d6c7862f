#include "shell/core_facilities.hpp"

namespace kovra::shell {

WindowFacility::WindowFacility(WindowLookup lookup) : lookup_(std::move(lookup)) {}

namespace {

std::string window_label(const nlohmann::json& args) {
  return args.is_object() && args.contains("label") && args["label"].is_string() ? args["label"].get<std::string>()
                                                                                 : "main";
}

}  // namespace

GtkWindow* WindowFacility::window_for(const nlohmann::json& args) const {
  GtkWindow* window = lookup_(window_label(args));
  if (!window) throw CommandError("window not found");
  return window;
}

void WindowFacility::track_pointer(const std::string& label, GtkWidget* view) {
  struct Tracking {
    WindowFacility* self;
    std::string label;
  };
  g_signal_connect_data(
      view, "button-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
        auto* tracking = static_cast<Tracking*>(data);
        tracking->self->last_press_[tracking->label] =
            Press{static_cast<int>(event->button), static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                  event->time};
        return FALSE;
      })),
      new Tracking{this, label}, [](gpointer data, GClosure*) { delete static_cast<Tracking*>(data); },
      GConnectFlags(0));
}

std::vector<Command> WindowFacility::commands() {
  Command start_dragging{"start_dragging"};
  start_dragging.start_on_main = [this](const nlohmann::json& args, const Scope&,
                                        std::shared_ptr<Responder> responder) {
    GtkWindow* window = window_for(args);
    auto it = last_press_.find(window_label(args));
    if (it == last_press_.end()) throw CommandError("no pointer press to drag from");
    const Press& press = it->second;
    gtk_window_begin_move_drag(window, press.button, press.root_x, press.root_y, press.time);
    responder->resolve(nullptr);
  };
  Command toggle_maximize{"internal_toggle_maximize"};
  toggle_maximize.start_on_main = [this](const nlohmann::json& args, const Scope&,
                                         std::shared_ptr<Responder> responder) {
    GtkWindow* window = window_for(args);
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    responder->resolve(nullptr);
  };
  return {std::move(start_dragging), std::move(toggle_maximize)};
}

}  // namespace kovra::shell
