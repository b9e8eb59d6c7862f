#pragma once
// Native file dialogs and message boxes (GTK), shown on the main thread; each answers when the user responds.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <set>

#include "shell/facility.hpp"

namespace kovra::facilities {

class DialogFacility final : public shell::Facility {
 public:
  using ParentLookup = std::function<GtkWindow*()>;
  // Told of every path the user picks, before the dialog command answers.
  using PickListener = std::function<void(const std::filesystem::path& path, bool is_directory)>;

  DialogFacility(ParentLookup parent, PickListener on_pick, std::string_view page_script);

  std::string_view name() const override { return "dialog"; }
  std::string_view page_script() const override { return page_script_; }
  std::vector<shell::Command> commands() override;

  // Answers every open dialog as cancelled and closes it, so that quitting never waits on one. Main thread.
  void cancel_all();

 private:
  // Turns the user's response into the command's value.
  using Answer = std::function<nlohmann::json(GtkDialog* dialog, gint response)>;
  struct OpenDialog;

  void pick(const nlohmann::json& args, GtkFileChooserAction action, std::shared_ptr<shell::Responder> responder);
  void ask(const nlohmann::json& args, GtkButtonsType buttons, Answer answer,
           std::shared_ptr<shell::Responder> responder);
  // Shows the dialog and answers exactly once: at its response, or as cancelled when it goes away without one.
  void show(GtkWidget* dialog, Answer answer, std::shared_ptr<shell::Responder> responder);

  ParentLookup parent_;
  PickListener on_pick_;
  std::string_view page_script_;
  std::set<GtkWidget*> open_;
};

}  // namespace kovra::facilities
