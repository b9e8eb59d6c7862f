#include "facilities/dialog/dialog_facility.hpp"

#include <memory>

#include "shell/args.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

namespace kovra::facilities {
namespace {

std::string optional_text(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool optional_flag(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& filter : args["filters"]) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.value("name", std::string()).c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array())
      for (const auto& extension : filter["extensions"])
        if (extension.is_string()) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes ownership
  }
}

}  // namespace

DialogFacility::DialogFacility(ParentLookup parent, PickListener on_pick, std::string_view page_script)
    : parent_(std::move(parent)), on_pick_(std::move(on_pick)), page_script_(page_script) {}

nlohmann::json DialogFacility::pick(const nlohmann::json& args, GtkFileChooserAction action) {
  using Promise = std::promise<nlohmann::json>;
  return shell::await_on_main<nlohmann::json>([&, args](std::shared_ptr<Promise> done) {
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    std::string title = optional_text(args, "title");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.empty() ? (saving ? "Save File" : "Open File") : title.c_str(), parent_(), action, "_Cancel",
        GTK_RESPONSE_CANCEL, saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, optional_flag(args, "multiple"));
    std::filesystem::path default_path = optional_text(args, "defaultPath");
    if (!default_path.empty()) {
      if (default_path.has_parent_path() && default_path.is_absolute())
        gtk_file_chooser_set_current_folder(chooser, default_path.parent_path().c_str());
      if (saving) gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
    }
    add_filters(chooser, args);

    struct Pending {
      DialogFacility* self;
      std::shared_ptr<Promise> done;
      bool directory;
      bool multiple;
    };
    auto* pending = new Pending{this, done, action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                optional_flag(args, "multiple")};
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK((+[](GtkDialog* dialog, gint response, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          nlohmann::json answer = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            nlohmann::json picked = nlohmann::json::array();
            for (GSList* item = files; item; item = item->next) {
              std::filesystem::path path(static_cast<char*>(item->data));
              pending->self->on_pick_(path, pending->directory);
              picked.push_back(path.string());
              g_free(item->data);
            }
            g_slist_free(files);
            if (!picked.empty()) answer = pending->multiple ? picked : picked.front();
          }
          pending->done->set_value(answer);
          gtk_widget_destroy(GTK_WIDGET(dialog));
        })),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
  });
}

bool DialogFacility::ask(const nlohmann::json& args, GtkButtonsType buttons) {
  using Promise = std::promise<bool>;
  std::string message = shell::text_arg(args, "plugin:dialog|message", "message");
  return shell::await_on_main<bool>([&, args, message](std::shared_ptr<Promise> done) {
    GtkWidget* dialog = gtk_message_dialog_new(parent_(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, buttons,
                                               "%s", message.c_str());
    std::string title = optional_text(args, "title");
    gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Kovra" : title.c_str());
    auto* holder = new std::shared_ptr<Promise>(done);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK((+[](GtkDialog* dialog, gint response, gpointer data) {
          (*static_cast<std::shared_ptr<Promise>*>(data))
              ->set_value(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
          gtk_widget_destroy(GTK_WIDGET(dialog));
        })),
        holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Promise>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  });
}

std::vector<shell::Command> DialogFacility::commands() {
  return {
      {"open",
       [this](const nlohmann::json& args, const shell::Scope&) {
         return pick(args, optional_flag(args, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN);
       }},
      {"save", [this](const nlohmann::json& args, const shell::Scope&) { return pick(args, GTK_FILE_CHOOSER_ACTION_SAVE); }},
      {"message",
       [this](const nlohmann::json& args, const shell::Scope&) -> nlohmann::json {
         ask(args, GTK_BUTTONS_OK);
         return nullptr;
       }},
      {"ask", [this](const nlohmann::json& args, const shell::Scope&) -> nlohmann::json { return ask(args, GTK_BUTTONS_YES_NO); }},
      {"confirm",
       [this](const nlohmann::json& args, const shell::Scope&) -> nlohmann::json { return ask(args, GTK_BUTTONS_OK_CANCEL); }},
  };
}

}  // namespace kovra::facilities
