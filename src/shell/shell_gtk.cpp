// GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

#include "shell/core_facilities.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/navigation.hpp"
#include "shell/quit_signals.hpp"
#include "shell/script_message.hpp"
#include "shell/shell.hpp"
#include "shell/web_process_ends.hpp"

namespace kovra::shell {
namespace {

// The name under which the page's script messages arrive; build registers it and connects
// on_message to the matching detailed signal.
constexpr const char* kMessageHandler = "kovra";

// Ctrl+Q and the quit signals: the event loop ends and the exit work follows in Shell::run.
void quit_app() { gtk_main_quit(); }

// Adapts a WebKit script-message reply to the bridge's Responder. It takes references to the reply
// and to the message's JavaScript context, so it can outlive on_message for as long as the bridge
// holds the shared pointer. Both references are dropped in the destructor.
class ScriptReply final : public Responder {
 public:
  explicit ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  // Both outcomes travel as a value: WebKit's own error replies escape the page's handlers under automation.
  void resolve(const nlohmann::json& value) override { send(resolved_reply(context_, value)); }
  void reject(const std::string& text) override { send(rejected_reply(context_, text)); }

 private:
  // WebKit delivers the reply object to the page's waiting call. The GObjectPtr drops its own
  // reference when send returns.
  void send(GObjectPtr<JSCValue> reply) { webkit_script_message_reply_return_value(reply_, reply.get()); }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// One top-level window. start_uri is kept so the view can be loaded again after its web process
// ends.
struct Window {
  std::string label;
  GtkWidget* gtk_window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::string start_uri;
};

// Text for the log line in on_web_process_terminated; the fallback return covers any value outside
// the three cases.
const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended on request";
  }
  return "of an unknown cause";
}

// A plain native message, as the window's own content is gone; closing it quits the app.
void give_up_on_web_process(GtkWindow* parent) {
  // The dialog is modal over the dead window, and its one Close button is the only way out.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "Kovra's window stopped working several times in a short time.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Kovra will close now. Nothing you saved is lost; start Kovra again.");
  // Any response, including closing the dialog itself, destroys it and ends the event loop, so
  // Shell::run goes on to its exit hooks.
  g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkDialog* shown, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(shown));
                     quit_app();
                   })),
                   nullptr);
  gtk_widget_show_all(dialog);
}

// The shell's default menus: the application's, then File, Edit, View, Window and Help.
GtkWidget* default_menu_bar(GtkWindow* window, WebKitWebView* view, const std::string& app_name) {
  // The accelerator group is attached to the window, which keeps it alive after the local
  // reference is dropped at the end.
  GtkWidget* bar = gtk_menu_bar_new();
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators);
  // Appends a top-level item to the bar and returns its submenu for entry to fill.
  auto menu = [&](const char* title) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    return submenu;
  };
  auto entry = [&](GtkWidget* submenu, const char* label, guint key, GdkModifierType mods, GCallback action,
                   gpointer data) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    // A key of 0 means no shortcut, as with Zoom.
    if (key) gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
    g_signal_connect(item, "activate", action, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(submenu), item);
  };
  // A plain function pointer cannot capture, so the handler reads the target view and the command
  // name back from the holder object it gets as user data.
  auto editing = [](GtkMenuItem*, gpointer command) {
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(command), "view"));
    webkit_web_view_execute_editing_command(view,
                                            static_cast<const char*>(g_object_get_data(G_OBJECT(command), "name")));
  };
  auto edit_command = [&](const char* name) {
    // Each command gets a small GObject carrying the view and the command name. The view owns it
    // under the command's name through set_data_full, so it lives as long as the view and is
    // released with it.
    GObject* holder = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_set_data(holder, "view", view);
    g_object_set_data(holder, "name", const_cast<char*>(name));
    g_object_set_data_full(G_OBJECT(view), name, holder, g_object_unref);
    return static_cast<gpointer>(holder);
  };
  const auto ctrl = GDK_CONTROL_MASK;
  // Redo shares Z with Undo and is told apart by Shift.
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  GCallback quit = G_CALLBACK((+[](GtkMenuItem*, gpointer) { quit_app(); }));
  GCallback close = G_CALLBACK((+[](GtkMenuItem*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }));
  GCallback edit = G_CALLBACK((+editing));

  // The first menu is titled with the name passed in, which create_window sets to the window's
  // title.
  GtkWidget* app = menu(app_name.c_str());
  entry(app, "_Quit", GDK_KEY_q, ctrl, quit, nullptr);
  GtkWidget* file = menu("_File");
  entry(file, "_Close Window", GDK_KEY_w, ctrl, close, window);
  GtkWidget* edit_menu = menu("_Edit");
  entry(edit_menu, "_Undo", GDK_KEY_z, ctrl, edit, edit_command(WEBKIT_EDITING_COMMAND_UNDO));
  entry(edit_menu, "_Redo", GDK_KEY_z, ctrl_shift, edit, edit_command(WEBKIT_EDITING_COMMAND_REDO));
  entry(edit_menu, "Cu_t", GDK_KEY_x, ctrl, edit, edit_command(WEBKIT_EDITING_COMMAND_CUT));
  entry(edit_menu, "_Copy", GDK_KEY_c, ctrl, edit, edit_command(WEBKIT_EDITING_COMMAND_COPY));
  entry(edit_menu, "_Paste", GDK_KEY_v, ctrl, edit, edit_command(WEBKIT_EDITING_COMMAND_PASTE));
  entry(edit_menu, "Select _All", GDK_KEY_a, ctrl, edit, edit_command(WEBKIT_EDITING_COMMAND_SELECT_ALL));
  GtkWidget* view_menu = menu("_View");
  // Fullscreen is toggled from the GDK window's current state, so F11 switches both ways.
  entry(view_menu, "Toggle _Full Screen", GDK_KEY_F11, GdkModifierType(0), G_CALLBACK((+[](GtkMenuItem*, gpointer w) {
          auto* win = GTK_WINDOW(w);
          auto state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(win)));
          if (state & GDK_WINDOW_STATE_FULLSCREEN)
            gtk_window_unfullscreen(win);
          else
            gtk_window_fullscreen(win);
        })),
        window);
  GtkWidget* window_menu = menu("_Window");
  entry(window_menu, "_Minimize", GDK_KEY_m, ctrl,
        G_CALLBACK((+[](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); })), window);
  // Zoom switches between maximized and normal.
  entry(window_menu, "_Zoom", 0, GdkModifierType(0), G_CALLBACK((+[](GtkMenuItem*, gpointer w) {
          if (gtk_window_is_maximized(GTK_WINDOW(w)))
            gtk_window_unmaximize(GTK_WINDOW(w));
          else
            gtk_window_maximize(GTK_WINDOW(w));
        })),
        window);
  // The Help menu is added without entries.
  menu("_Help");
  g_object_unref(accelerators);
  return bar;
}

}  // namespace

// All of the shell's state. GTK and WebKit callbacks receive a pointer to it as user data, so it
// must stay at one address from build until the loop ends, which the unique_ptr in Shell provides.
struct Shell::Impl {
  ShellOptions options;
  // Facilities added before build. build injects their page scripts, hands them to the bridge and
  // then empties the list.
  std::vector<std::shared_ptr<Facility>> pending_facilities;
  NativeHandler native_handler;
  SetupStep setup;
  std::vector<std::function<void()>> exit_hooks;

  std::unique_ptr<Bridge> bridge;
  // Declared after the bridge so that it is joined first: a command still running at exit uses the bridge's table.
  WorkerPool workers;
  GObjectPtr<WebKitUserContentManager> content_manager;
  WebKitWebContext* web_context = nullptr;  // owned by WebKit's default-context singleton pattern: we keep a ref
  // std::less<> lets lookups take a std::string_view without building a std::string.
  std::map<std::string, Window, std::less<>> windows;
  std::shared_ptr<WindowFacility> window_facility;
  // The interface loads again after its web process ends, three times within a minute; one more end there
  // shows a message and quits.
  WebProcessEnds web_process_ends{3, std::chrono::seconds(60)};

  std::string origin() const { return options.scheme + "://localhost"; }

  // A view with no URI yet counts as not local, so its messages carry no arguments.
  bool is_local(WebKitWebView* view) const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_app_origin(uri, options.scheme);
  }

  // Keeps the window on the app's own pages: a remote page there would get the bridge.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    // Other decisions, such as responses, get WebKit's default handling because FALSE is returned.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* self = static_cast<Impl*>(self_ptr);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only a link the user clicked counts: a scripted navigation or a click without a user gesture
    // does not.
    const bool user_link_click =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action);
    // A null URI is judged as empty text.
    auto verdict = decide_navigation(uri ? uri : "", self->options.scheme, user_link_click);
    // A new window never opens, not even for the app's own pages: the app has one window.
    if (verdict == NavigationVerdict::follow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Everything else is refused: every new-window request, whatever its verdict, and each
    // navigation not judged to follow.
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::open_externally && self->options.open_externally) {
      try {
        self->options.open_externally(uri);
      } catch (const std::exception&) {
        // No handler for the scheme: the click does nothing, as a refused navigation would.
      }
    }
    return TRUE;
  }

  // Without its web process the window keeps its last frame and answers nothing: the interface loads again
  // (it asks to unlock again; everything saved is on disk), unless that keeps happening.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    // The counter decides from the time of this end whether one more reload is allowed.
    const bool reload = self->web_process_ends.reload_after_end(WebProcessEnds::Clock::now());
    std::cerr << "kovra: the window's web process ended because " << termination_text(reason) << "; "
              << (reload ? "loading the interface again" : "it ended too often, closing") << std::endl;
    // Looks for the window of the ended view; a view that is in no window is left alone.
    for (const auto& [label, window] : self->windows) {
      if (window.web_view != view) continue;
      if (reload)
        webkit_web_view_load_uri(view, window.start_uri.c_str());
      else
        give_up_on_web_process(GTK_WINDOW(window.gtk_window));
      return;
    }
  }

  // The default menu offers Reload (which drops the open vault) and navigation; text fields keep editing.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer) {
    // Returning TRUE outside editable content suppresses the menu entirely.
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    // The list is copied because removing items changes WebKit's own list while it is being
    // walked.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
      auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
      switch (webkit_context_menu_item_get_stock_action(entry)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
          break;
        default:
          webkit_context_menu_remove(menu, entry);
      }
    }
    g_list_free(items);
    // When nothing is left, TRUE suppresses the now-empty menu.
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  std::string label_of(WebKitWebView* view) const {
    for (const auto& [label, window] : windows)
      if (window.web_view == view) return label;
    // An empty label means the view belongs to no window.
    return {};
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedAsset asset;
    try {
      // A request with no path is served as the root.
      asset = self->options.assets(path ? path : "/");
    } catch (const std::exception& error) {
      // Any exception from the asset server ends the request with a not-found error that carries
      // its message.
      GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, error.what());
      webkit_uri_scheme_request_finish_error(request, failure);
      g_error_free(failure);
      return;
    }
    auto size = static_cast<gint64>(asset.body.size());
    // g_bytes_new copies the body, so the stream does not depend on asset, which is destroyed when
    // this function returns.
    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), asset.status, nullptr);
    // Once headers are set WebKit ignores the separate content type, so it goes into the headers too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.mime.c_str());
    if (asset.content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
    // WebKit takes ownership of the header set, so it is not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_response_set_content_type(response.get(), asset.mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    // The responder is made first so every path below, including refusals, answers the page.
    auto responder = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
    // The message carries no sender, so the window is the main one's view: the only view with the handler.
    std::string label;
    bool local = false;
    // The first window in label order is taken. With no window at all, the label stays empty and
    // local stays false, so no arguments are read.
    for (const auto& [window_label, window] : self->windows) {
      label = window_label;
      local = self->is_local(window.web_view);
      break;
    }
    std::optional<BridgeRequest> request;
    try {
      request = request_from_message(message, local);
    } catch (const NestedTooDeep& refusal) {
      responder->reject(refusal.what());
      return TRUE;
    } catch (const std::invalid_argument&) {
      // A string that is not text makes the message not a request, and it gets the generic refusal
      // below.
      request.reset();  // a string that is no text: not a request at all
    }
    if (!request) {
      // Even a malformed message gets a reply, so the page's call settles instead of waiting
      // forever.
      responder->reject("invalid IPC request");
      return TRUE;
    }
    request->window_label = std::move(label);
    self->bridge->handle(std::move(*request), responder);
    // TRUE tells WebKit that the reply is handled, now or later through the responder.
    return TRUE;
  }

  // A WebDriver session that asks for a view is given the existing "main" window, or none if it is
  // missing.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    auto it = self->windows.find("main");
    return it == self->windows.end() ? nullptr : it->second.web_view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options.application_name.c_str());
    // The session reports the configured application name with a fixed version number.
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }
};

Shell::Shell() : impl_(std::make_unique<Impl>()) {}
Shell::~Shell() = default;

void Shell::add_facility(std::shared_ptr<Facility> facility) {
  impl_->pending_facilities.push_back(std::move(facility));
}
void Shell::set_command_handler(NativeHandler handler) { impl_->native_handler = std::move(handler); }
void Shell::set_setup(SetupStep setup) { impl_->setup = std::move(setup); }
void Shell::on_exit(std::function<void()> hook) { impl_->exit_hooks.push_back(std::move(hook)); }
WorkerPool& Shell::workers() { return impl_->workers; }

void Shell::build(ShellOptions options) {
  auto& d = *impl_;
  d.options = std::move(options);
  // The bridge is given the run's invoke key, the permission gate, the worker pool, and a way to
  // run tasks on the main thread through post_to_main.
  d.bridge = std::make_unique<Bridge>(d.options.invoke_key, d.options.permission_gate, d.workers,
                                      [](std::function<void()> task) { post_to_main(std::move(task)); });
  // The handler is copied at this point, so set_command_handler must be called before build to
  // take effect.
  d.bridge->set_native_handler(d.native_handler);

  d.web_context = webkit_web_context_new();
  // Asset requests call serve_asset with &d, which is one more reason Impl must not move.
  webkit_web_context_register_uri_scheme(d.web_context, d.options.scheme.c_str(), &Impl::serve_asset, &d, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.web_context);
  // The scheme is registered with WebKit's security manager as secure and as CORS-enabled.
  webkit_security_manager_register_uri_scheme_as_secure(security, d.options.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, d.options.scheme.c_str());
  if (d.options.automation) {
    webkit_web_context_set_automation_allowed(d.web_context, TRUE);
    g_signal_connect(d.web_context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &d);
  }

  d.content_manager.reset(webkit_user_content_manager_new());
  // Only the app's own pages get the bootstrap (with the invoke key) and the facilities' scripts.
  const std::string own_pages = d.origin() + "/*";
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  auto add_script = [&](std::string_view source) {
    std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(d.content_manager.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(d.options.bootstrap_script);
  // Facilities without a page script add nothing; the rest are added in registration order.
  for (const auto& facility : d.pending_facilities)
    if (!facility->page_script().empty()) add_script(facility->page_script());
  // A null world name registers the handler in the page's default script world, where the
  // bootstrap script runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(d.content_manager.get(), kMessageHandler,
                                                                         nullptr);
  g_signal_connect(d.content_manager.get(),
                   (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(&Impl::on_message), &d);

  // The lambda captures d by reference and looks up windows by label at call time, so it sees
  // windows created later.
  d.window_facility = std::make_shared<WindowFacility>([&d](std::string_view label) -> GtkWindow* {
    auto it = d.windows.find(label);
    return it == d.windows.end() ? nullptr : GTK_WINDOW(it->second.gtk_window);
  });
  // The window facility goes to the bridge first, then the pending ones, in order.
  d.bridge->add_facility(d.window_facility);
  for (auto& facility : d.pending_facilities) d.bridge->add_facility(std::move(facility));
  d.pending_facilities.clear();
}

void Shell::register_facility(std::shared_ptr<Facility> facility) {
  // User scripts are fixed once build has run, so a facility that needs one must be added before
  // build.
  if (!facility->page_script().empty())
    throw std::logic_error("a facility registered after start-up cannot inject a page script");
  impl_->bridge->add_facility(std::move(facility));
}

void Shell::create_window(const WindowOptions& options) {
  auto& d = *impl_;
  // A duplicate label is refused before any widget is made.
  if (d.windows.contains(options.label)) throw std::runtime_error("a window labelled " + options.label + " exists");
  Window window;
  window.label = options.label;
  window.gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window.gtk_window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window.gtk_window), options.width, options.height);
  if (d.options.default_icon_rgba) {
    // The pixbuf uses the caller's pixels without copying them (no destroy function), so the RGBA
    // array must stay valid while the window uses the icon. The window keeps its own reference to
    // the pixbuf.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(d.options.default_icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window.gtk_window), icon);
    g_object_unref(icon);
  }
  // Every view shares the one web context and content manager, so each gets the same scheme
  // handler, scripts and message handler.
  window.web_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.web_context, "user-content-manager", d.content_manager.get(),
                   "is-controlled-by-automation", d.options.automation ? TRUE : FALSE, nullptr));
  d.window_facility->track_pointer(options.label, GTK_WIDGET(window.web_view));
  g_signal_connect(window.web_view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &d);
  g_signal_connect(window.web_view, "context-menu", G_CALLBACK(&Impl::on_context_menu), nullptr);
  g_signal_connect(window.web_view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), &d);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), default_menu_bar(GTK_WINDOW(window.gtk_window), window.web_view, options.title),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(window.web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window.gtk_window), column);
  // Destroying any window ends the event loop, and with it the app.
  g_signal_connect(window.gtk_window, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer) { gtk_main_quit(); })), nullptr);
  window.start_uri = d.origin() + "/" + options.page;
  webkit_web_view_load_uri(window.web_view, window.start_uri.c_str());
  gtk_widget_show_all(window.gtk_window);
  // The Window is copied into the map; callbacks hold &d, not the local, so nothing points at the
  // copy that goes away.
  d.windows.emplace(options.label, window);
}

void* Shell::native_window(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.gtk_window;
}

void Shell::set_window_background_black(std::string_view label) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return;
  // Both the web view and the GTK window behind it are set to black, so no other color shows
  // around or before the page.
  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(it->second.web_view, &black);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #000000; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(it->second.gtk_window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider.
  g_object_unref(css);
}

void Shell::emit(std::string event, nlohmann::json payload) {
  // The work is posted to the main thread, where the windows and the web view may be touched; it
  // uses this, so the Shell must outlive the posted task.
  post_to_main([this, event = std::move(event), payload = std::move(payload)] {
    auto it = impl_->windows.find("main");
    if (it == impl_->windows.end()) return;
    auto dump = [](const nlohmann::json& value) {
      // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing. The JSON text is
      // a valid JavaScript literal, so it can be placed directly into the script.
      return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    auto script =
        "window.__KOVRA_INTERNALS__ && window.__KOVRA_INTERNALS__.emit(" + dump(event) + ", " + dump(payload) + ");";
    // No callback is passed, so the script's result and any error are ignored.
    webkit_web_view_evaluate_javascript(it->second.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

void Shell::run() {
  auto& d = *impl_;
  if (d.setup) {
    // A setup error throws before the event loop starts, so neither the loop nor the exit hooks
    // run.
    if (auto error = d.setup(*this)) throw std::runtime_error(*error);
  }
  // Held through the exit work too: a second signal meanwhile must not cut it short.
  QuitOnSignals signals(quit_app);
  gtk_main();
  // Exit hooks run in registration order, once gtk_main has returned.
  for (auto& hook : d.exit_hooks) hook();
}

}  // namespace kovra::shell
