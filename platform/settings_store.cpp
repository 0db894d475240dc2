#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/known_folders.h"
#include "platform/safe_file.h"

namespace quillon::platform {
namespace {

// One value per line: key, name, type ('d' or 's') and value, separated by
// tabs; backslash, tab and line breaks inside a field are escaped.
struct Entry {
  std::string key;
  std::string name;
  char type = 's';
  std::string value;
};

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<Entry> parse(const std::string& bytes) {
  std::vector<Entry> entries;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    // A damaged line is skipped rather than taken for a value.
    if (fields.size() != 4 || fields[2].size() != 1 || (fields[2][0] != 'd' && fields[2][0] != 's')) continue;
    entries.push_back({unescape(fields[0]), unescape(fields[1]), fields[2][0], unescape(fields[3])});
  }
  return entries;
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<Entry> find(const std::string& path, const std::string& key, const std::string& name) {
  std::string bytes;
  if (!read_file(path, bytes)) return std::nullopt;
  for (auto& e : parse(bytes)) {
    if (same_key(e.key, key) && e.name == name) return e;
  }
  return std::nullopt;
}

}  // namespace

SettingsStore::SettingsStore() {
  const std::string roaming = roaming_app_data_folder();
  if (!roaming.empty()) path_ = (std::filesystem::path(roaming) / "quillon" / "settings.txt").string();
}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

std::optional<uint32_t> SettingsStore::read_dword(const std::string& key, const std::string& name) const {
  const auto e = find(path_, key, name);
  if (!e || e->type != 'd' || e->value.empty() || e->value.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : e->value) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::optional<std::string> SettingsStore::read_string(const std::string& key, const std::string& name) const {
  const auto e = find(path_, key, name);
  if (!e || e->type != 's') return std::nullopt;
  return e->value;
}

bool SettingsStore::write_dword(const std::string& key, const std::string& name, uint32_t value,
                                std::string& error) {
  return write(key, name, 'd', std::to_string(value), error);
}

bool SettingsStore::write_string(const std::string& key, const std::string& name, const std::string& value,
                                 std::string& error) {
  return write(key, name, 's', value, error);
}

bool SettingsStore::write(const std::string& key, const std::string& name, char type, const std::string& value,
                          std::string& error) {
  if (path_.empty()) {
    error = "No settings folder could be found.";
    return false;
  }
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  if (!make_folders(folder, 0700, error)) return false;
  // Both instances of the program may write: the read, change and replace
  // run under a lock of a file beside the store.
  const std::string lock_path = path_ + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    error = std::string("Unable to lock the settings: ") + std::strerror(errno);
    return false;
  }
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string bytes;
  read_file(path_, bytes);
  std::vector<Entry> entries = parse(bytes);
  bool replaced = false;
  for (auto& e : entries) {
    if (same_key(e.key, key) && e.name == name) {
      e.type = type;
      e.value = value;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back({key, name, type, value});
  std::string out;
  for (const auto& e : entries) {
    out += escape(e.key) + '\t' + escape(e.name) + '\t' + e.type + '\t' + escape(e.value) + '\n';
  }
  const bool ok = replace_file(path_, out, 0600, ".settings", error);
  ::close(lock);
  return ok;
}

}  // namespace quillon::platform
