#pragma once
// Native file dialogs and message boxes (GTK), shown on the main thread while the command's worker waits.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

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

 private:
  nlohmann::json pick(const nlohmann::json& args, GtkFileChooserAction action);
  bool ask(const nlohmann::json& args, GtkButtonsType buttons);

  ParentLookup parent_;
  PickListener on_pick_;
  std::string_view page_script_;
};

}  // namespace kovra::facilities
