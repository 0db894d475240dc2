#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillon::uikit {

// The asset folder of the UI ("data/assets"). Keys are paths relative to it
// with "/" between names, for example "assets/licenses/zrtpcpp.txt".
class AssetFolder {
 public:
  AssetFolder() = default;
  explicit AssetFolder(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  // The file of a key. A key that is empty, absolute, holds "." or ".."
  // names, a backslash or a NUL, or leads out of the folder through a
  // symbolic link is refused.
  bool resolve(std::string_view key, std::filesystem::path& path, std::string& error) const;
  bool read(std::string_view key, std::string& bytes, std::string& error) const;

 private:
  std::filesystem::path root_;
};

}  // namespace quillon::uikit
