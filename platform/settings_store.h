#pragma once

// Typed per-user settings in place of the registry under
// "Software\Quillon": values (DWORD or string) under a key path, kept in
// one small file in the config folder. Every read goes to the file, so a
// change by another process shows at once.

#include <cstdint>
#include <optional>
#include <string>

namespace quillon::platform {

class SettingsStore {
 public:
  // The store of the current user: "quillon/settings.txt" in the roaming
  // (config) folder.
  SettingsStore();
  explicit SettingsStore(std::string path);

  const std::string& path() const { return path_; }

  // The value when it exists with that type; key paths compare without
  // regard to ASCII case, as registry keys do, value names exactly.
  std::optional<uint32_t> read_dword(const std::string& key, const std::string& name) const;
  std::optional<std::string> read_string(const std::string& key, const std::string& name) const;

  // Creates the file and its folder when needed; replaces a value of
  // either type.
  bool write_dword(const std::string& key, const std::string& name, uint32_t value, std::string& error);
  bool write_string(const std::string& key, const std::string& name, const std::string& value, std::string& error);

 private:
  bool write(const std::string& key, const std::string& name, char type, const std::string& value,
             std::string& error);
  std::string path_;
};

}  // namespace quillon::platform
