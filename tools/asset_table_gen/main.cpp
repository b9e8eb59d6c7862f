// asset_table_gen --folder <built interface> --output <file.cpp> [--page-script <file>]...
// Writes the embedded asset table; the output is left untouched when nothing changed.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "asset_pack.hpp"

namespace {

void write_if_changed(const std::filesystem::path& output, const std::string& text) {
  if (std::filesystem::exists(output) && kovra::tools::read_text_file(output) == text) return;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + output.string());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, output;
  std::vector<std::string> page_scripts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view option = argv[i];
    if (option == "--folder")
      folder = argv[i + 1];
    else if (option == "--output")
      output = argv[i + 1];
    else if (option == "--page-script")
      page_scripts.push_back(argv[i + 1]);
    else {
      std::fprintf(stderr, "asset_table_gen: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (folder.empty() || output.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: asset_table_gen --folder DIR --output FILE [--page-script FILE]...\n");
    return 2;
  }
  try {
    std::vector<std::string> scripts;
    for (const auto& file : page_scripts) scripts.push_back(kovra::tools::read_text_file(file));
    auto table = kovra::tools::pack_assets(kovra::tools::read_folder(folder), scripts);
    write_if_changed(output, kovra::tools::table_source(table));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "asset_table_gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
