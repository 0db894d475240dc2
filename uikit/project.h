#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::uikit {

// The UI application's files: the folder "data" beside the program, holding
// the compiled UI "app.so" and the asset folder "assets", and the argument
// list handed to the UI's entry.
struct Project {
  std::filesystem::path data_folder;
  std::vector<std::string> arguments;

  std::filesystem::path app_library() const { return data_folder / "app.so"; }
  std::filesystem::path assets_folder() const { return data_folder / "assets"; }

  // The project of the running program: "data" beside its executable.
  static bool beside_program(std::vector<std::string> arguments, Project& project, std::string& error);
};

}  // namespace quillon::uikit
