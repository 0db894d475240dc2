#include "host/toast_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "host/launch_links.h"
#include "platform/safe_file.h"

namespace quillon::host {

namespace {

std::string xdg_folder(const char* variable, const char* below_home) {
  const char* folder = std::getenv(variable);
  if (folder && folder[0] == '/') return folder;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + below_home;
  return {};
}

std::string xdg_data_home() { return xdg_folder("XDG_DATA_HOME", "/.local/share"); }

// Line breaks would end the key early; the rest of a value is kept.
std::string entry_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string errno_name(int error) {
  const char* name = strerrorname_np(error);
  return name ? name : "errno " + std::to_string(error);
}

}  // namespace

std::string toast_identity_path(const std::string& identity) {
  const std::string data = xdg_data_home();
  if (data.empty()) return {};
  return data + "/applications/" + identity + ".desktop";
}

std::string desktop_exec_value(const std::string& program) {
  // Quoted only where a reserved character asks for it: launchers that take
  // the first word as it stands (xdg-open without a desktop) would look for
  // a program named with the quotes.
  constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
  const bool quote = program.empty() || program.find_first_of(kReserved) != std::string::npos;
  std::string out = quote ? "\"" : "";
  for (char c : program) {
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the value's
    // own escaping then doubles every backslash.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // A field code would be expanded by the launcher.
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return entry_value(out);
}

namespace {

// Writes the entry of that name, whose Exec runs the executable with the
// given field codes (" %u") after it.
bool write_entry(const std::string& name, const std::string& executable, const std::string& arguments,
                 const std::string& icon, const std::string& extra_keys, std::string& error) {
  const std::string path = toast_identity_path(name);
  if (path.empty() || executable.empty()) {
    error = errno_name(ENOENT);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    error = errno_name(ec.value());
    return false;
  }
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Pellidor\nComment=Pellidor\nExec=" +
                            desktop_exec_value(executable) + arguments + "\nIcon=" + entry_value(icon) +
                            "\nTerminal=false\n" + extra_keys;
  // Each start registers again: an entry already as wanted is left alone,
  // which spares a flush to disk before the window shows.
  std::string current;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644 &&
      platform::read_file(path, current) && current == entry) {
    return true;
  }
  std::string why;
  errno = 0;
  if (!platform::replace_file(path, entry, 0644, ".desktop-", why)) {
    error = errno_name(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

std::string mimeapps_list_path() {
  const std::string config = xdg_folder("XDG_CONFIG_HOME", "/.config");
  return config.empty() ? std::string() : config + "/mimeapps.list";
}

}  // namespace

bool register_toast_identity(const std::string& identity, const std::string& executable, const std::string& icon,
                             std::string& error) {
  return write_entry(identity, executable, "", icon, "", error);
}

std::string with_added_associations(const std::string& text, const std::string& desktop_id,
                                    const std::vector<std::string>& types) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  constexpr std::string_view kSection = "[Added Associations]";
  size_t section = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kSection) {
      section = i;
      break;
    }
  }
  if (section == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(kSection);
    section = lines.size() - 1;
  }
  size_t end = section + 1;
  while (end < lines.size() && (lines[end].empty() || lines[end][0] != '[')) ++end;
  std::vector<std::string> missing;
  for (const auto& type : types) {
    const std::string key = type + "=";
    bool found = false;
    for (size_t i = section + 1; i < end; ++i) {
      std::string& line = lines[i];
      if (line.rfind(key, 0) != 0) continue;
      found = true;
      const std::string list = ";" + line.substr(key.size()) + ";";
      if (list.find(";" + desktop_id + ";") != std::string::npos) break;
      if (line.back() != ';' && line.back() != '=') line += ';';
      line += desktop_id + ";";
      break;
    }
    if (!found) missing.push_back(key + desktop_id + ";");
  }
  // New lines go after the section's last line that is not blank.
  size_t at = end;
  while (at > section + 1 && lines[at - 1].empty()) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), missing.begin(), missing.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool register_link_handler(const std::string& executable, const std::string& icon, std::string& error) {
  std::vector<std::string> types;
  std::string mime_types;
  auto add = [&](std::string_view scheme) {
    types.push_back("x-scheme-handler/" + std::string(scheme.substr(0, scheme.size() - 1)));  // without the colon
    mime_types += types.back() + ";";
  };
  for (std::string_view scheme : kDialSchemes) add(scheme);
  for (std::string_view scheme : kProvisioningSchemes) add(scheme);
  if (!write_entry(kLinkHandlerEntry, executable, " %u", icon, "NoDisplay=true\nMimeType=" + mime_types + "\n",
                   error)) {
    return false;
  }
  // Launchers read handlers from an index or from the associations list;
  // an added association offers us without taking the user's defaults.
  std::string path = mimeapps_list_path();
  if (path.empty()) {
    error = errno_name(ENOENT);
    return false;
  }
  // A list kept elsewhere through a link (a dotfiles folder) is updated
  // where it lies, and keeps its mode.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const auto target = std::filesystem::canonical(path, ec);
    if (!ec) path = target.string();
  }
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string text;
  errno = 0;
  if (!platform::read_file(path, text) && errno != ENOENT) {
    error = errno_name(errno != 0 ? errno : EIO);
    return false;
  }
  const std::string updated = with_added_associations(text, std::string(kLinkHandlerEntry) + ".desktop", types);
  if (updated == text) return true;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string why;
  errno = 0;
  if (ec || !platform::replace_file(path, updated, mode, ".mimeapps-", why)) {
    error = errno_name(ec ? ec.value() : errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace quillon::host
