/*
 * Finds the data folder through the /proc/self/exe link, so the working directory does not matter:
 * /opt/demo/ui gives /opt/demo/data.
 */
#include "uikit/project.h"

#include <system_error>

namespace quillon::uikit {

bool Project::beside_program(std::vector<std::string> arguments, Project& project, std::string& error) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "The program's path cannot be read: " + ec.message() + ".";
    // The project is left untouched on failure.
    return false;
  }
  project.data_folder = program.parent_path() / "data";
  project.arguments = std::move(arguments);
  return true;
}

}  // namespace quillon::uikit
