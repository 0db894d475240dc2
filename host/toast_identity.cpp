#include "host/toast_identity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/safe_file.h"

namespace quillon::host {

namespace {

std::string xdg_data_home() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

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
  // Inside the quotes of an Exec argument, '"', '`', '$' and '\' take a
  // backslash; the value's own escaping then doubles every backslash.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A field code would be expanded by the launcher.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entry_value(quoted);
}

bool register_toast_identity(const std::string& identity, const std::string& executable, const std::string& icon,
                             std::string& error) {
  const std::string path = toast_identity_path(identity);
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
                            desktop_exec_value(executable) + "\nIcon=" + entry_value(icon) + "\nTerminal=false\n";
  std::string why;
  errno = 0;
  if (!platform::replace_file(path, entry, 0644, ".desktop-", why)) {
    error = errno_name(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace quillon::host
