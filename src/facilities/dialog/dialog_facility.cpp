#include "facilities/dialog/dialog_facility.hpp"

#include <memory>

#include "shell/args.hpp"
#include "shell/gobject_ptr.hpp"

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
        if (extension.is_string())
          gtk_file_filter_add_pattern(gtk_filter, ("*." + extension.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes ownership
  }
}

}  // namespace

DialogFacility::DialogFacility(ParentLookup parent, PickListener on_pick, std::string_view page_script)
    : parent_(std::move(parent)), on_pick_(std::move(on_pick)), page_script_(page_script) {}

namespace {

constexpr const char* kOpenDialogKey = "kovra-open-dialog";

}  // namespace

struct DialogFacility::OpenDialog {
  DialogFacility* self;
  Answer answer;
  std::shared_ptr<shell::Responder> responder;
  bool answered = false;

  void respond(GtkDialog* dialog, gint response) {
    if (answered) return;
    answered = true;
    try {
      responder->resolve(answer(dialog, response));
    } catch (const std::exception& error) {
      responder->reject(error.what());
    }
  }
};

void DialogFacility::show(GtkWidget* dialog, Answer answer, std::shared_ptr<shell::Responder> responder) {
  // Owned by the dialog, so both handlers below see it alive for as long as the dialog is.
  auto* open = new OpenDialog{this, std::move(answer), std::move(responder)};
  g_object_set_data_full(G_OBJECT(dialog), kOpenDialogKey, open,
                         [](gpointer data) { delete static_cast<OpenDialog*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkDialog* dialog, gint response, gpointer data) {
                     static_cast<OpenDialog*>(data)->respond(dialog, response);
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   })),
                   open);
  // Gone without a response (its parent closed, or the app quits): that is a cancel.
  g_signal_connect(dialog, "destroy", G_CALLBACK((+[](GtkWidget* dialog, gpointer data) {
                     auto* open = static_cast<OpenDialog*>(data);
                     open->respond(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                     open->self->open_.erase(dialog);
                   })),
                   open);
  open_.insert(dialog);
  gtk_widget_show(dialog);
}

void DialogFacility::cancel_all() {
  auto open = open_;  // each destroy takes its dialog out of the set
  for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
}

void DialogFacility::pick(const nlohmann::json& args, GtkFileChooserAction action,
                          std::shared_ptr<shell::Responder> responder) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const bool multiple = optional_flag(args, "multiple");
  std::string title = optional_text(args, "title");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.empty() ? (saving ? "Save File" : "Open File") : title.c_str(),
                                                  parent_(), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  std::filesystem::path default_path = optional_text(args, "defaultPath");
  if (!default_path.empty()) {
    if (default_path.has_parent_path() && default_path.is_absolute())
      gtk_file_chooser_set_current_folder(chooser, default_path.parent_path().c_str());
    if (saving) gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
  }
  add_filters(chooser, args);

  const bool directory = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  auto answer = [this, directory, multiple](GtkDialog* dialog, gint response) -> nlohmann::json {
    if (response != GTK_RESPONSE_ACCEPT) return nullptr;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json picked = nlohmann::json::array();
    for (GSList* item = files; item; item = item->next) {
      std::filesystem::path path(static_cast<char*>(item->data));
      on_pick_(path, directory);
      picked.push_back(path.string());
      g_free(item->data);
    }
    g_slist_free(files);
    if (picked.empty()) return nullptr;
    return multiple ? picked : picked.front();
  };
  show(dialog, std::move(answer), std::move(responder));
}

void DialogFacility::ask(const nlohmann::json& args, GtkButtonsType buttons, Answer answer,
                         std::shared_ptr<shell::Responder> responder) {
  std::string message = shell::text_arg(args, "plugin:dialog|message", "message");
  GtkWidget* dialog = gtk_message_dialog_new(parent_(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, buttons, "%s",
                                             message.c_str());
  std::string title = optional_text(args, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Kovra" : title.c_str());
  show(dialog, std::move(answer), std::move(responder));
}

std::vector<shell::Command> DialogFacility::commands() {
  using Start = decltype(shell::Command::start_on_main);
  auto command = [](std::string operation, Start start) {
    shell::Command made{std::move(operation)};
    made.start_on_main = std::move(start);
    return made;
  };
  auto agreed = [](GtkDialog*, gint response) -> nlohmann::json {
    return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  };
  return {
      command("open",
              [this](const nlohmann::json& args, const shell::Scope&, std::shared_ptr<shell::Responder> responder) {
                pick(args,
                     optional_flag(args, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN,
                     std::move(responder));
              }),
      command("save",
              [this](const nlohmann::json& args, const shell::Scope&, std::shared_ptr<shell::Responder> responder) {
                pick(args, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(responder));
              }),
      command("message",
              [this](const nlohmann::json& args, const shell::Scope&, std::shared_ptr<shell::Responder> responder) {
                ask(
                    args, GTK_BUTTONS_OK, [](GtkDialog*, gint) -> nlohmann::json { return nullptr; },
                    std::move(responder));
              }),
      command(
          "ask",
          [this, agreed](const nlohmann::json& args, const shell::Scope&, std::shared_ptr<shell::Responder> responder) {
            ask(args, GTK_BUTTONS_YES_NO, agreed, std::move(responder));
          }),
      command(
          "confirm",
          [this, agreed](const nlohmann::json& args, const shell::Scope&, std::shared_ptr<shell::Responder> responder) {
            ask(args, GTK_BUTTONS_OK_CANCEL, agreed, std::move(responder));
          }),
  };
}

}  // namespace kovra::facilities
