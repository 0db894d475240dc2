/*
 * Turns an asset key into a file below the root folder and reads its bytes. The key's text is
 * checked first, without touching the disk; then root and file are made canonical and compared,
 * which catches links that lead outside. Reading goes through the same resolution, and a failure
 * returns false with a sentence in `error`.
 */
#include "uikit/assets.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace quillon::uikit {

namespace {

bool valid_key(std::string_view key) {
  if (key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos ||
      key.find('\\') != std::string_view::npos)
    return false;
  size_t start = 0;
  // With "<=" a key ending in a slash gets one more round: for "a/" start is 2, the key's size, so
  // the empty last name is found and refused.
  while (start <= key.size()) {
    const size_t slash = key.find('/', start);
    const std::string_view name = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

bool AssetFolder::resolve(std::string_view key, std::filesystem::path& path, std::string& error) const {
  if (!valid_key(key)) {
    error = "The asset name \"" + std::string(key.substr(0, 200)) + "\" is not a path inside the asset folder.";
    return false;
  }
  std::error_code ec;
  // The root must be canonical too; if it were reached through a link, its own files would seem to
  // lie outside it.
  const auto root = std::filesystem::canonical(root_, ec);
  if (ec) {
    error = "The asset folder " + root_.string() + " cannot be opened: " + ec.message() + ".";
    return false;
  }
  const auto file = std::filesystem::canonical(root / std::filesystem::path(key), ec);
  if (ec) {
    error = "The asset \"" + std::string(key) + "\" is missing.";
    return false;
  }
  // A symbolic link inside the folder must not lead out of it.
  const auto relative = file.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") {
    error = "The asset \"" + std::string(key) + "\" lies outside the asset folder.";
    return false;
  }
  path = file;
  return true;
}

bool AssetFolder::read(std::string_view key, std::string& bytes, std::string& error) const {
  std::filesystem::path path;
  if (!resolve(key, path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "The asset \"" + std::string(key) + "\" cannot be read.";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "The asset \"" + std::string(key) + "\" cannot be read.";
    return false;
  }
  return true;
}

}  // namespace quillon::uikit
