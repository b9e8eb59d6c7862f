// The smallest WebKitGTK window the shell can be held against: one web view on a custom scheme serving an
// empty page (or, with --page FILE, that file's page), one script at document start, and the automation
// hooks the benchmark reads it through.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kScheme = "blank";
constexpr const char* kName = "blank-window";
constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title></title></head><body></body></html>";
constexpr const char* kFirstScript = "window.__BLANK_FIRST_SCRIPT__ = Date.now();";

WebKitWebView* g_view = nullptr;
std::string g_page = kPage;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_page.size()), "text/html");
  g_object_unref(stream);
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) { return g_view; }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      std::ifstream file(argv[++i], std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      g_page = text.str();
    }
  }

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kFirstScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(g_view, "blank://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
