#pragma once

// Small per-item overrides of the hosted lists (a hidden conversation's
// sequence, a favourite mark), kept in the UI's preferences on this computer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/platform/app_error.h"
#include "ui/platform/preference_store.h"

namespace quillon::ui {

inline constexpr char kListChangeNotSaved[] = "Unable to save the list change.";

class DesktopListPreferences {
 public:
  using ReadDone = std::function<void(Result<std::optional<int64_t>>)>;
  using WriteDone = std::function<void(Status)>;

  // store may be null (no preferences at all): reads answer none, writes fail.
  explicit DesktopListPreferences(PreferenceStore* store) : store_(store) {}

  // "desktop-list:" and the compact JSON array [scope, kind, id].
  static std::string key(const std::string& scope, const std::string& kind, const std::string& id);

  // The stored integer, none when nothing (or no integer) is stored. Answers
  // later on the GUI thread.
  void read(const std::string& scope, const std::string& kind, const std::string& id, ReadDone done) const;
  // Fails with kListChangeNotSaved when the store did not keep the value.
  void write(const std::string& scope, const std::string& kind, const std::string& id, int64_t value,
             WriteDone done) const;

 private:
  PreferenceStore* store_;
};

}  // namespace quillon::ui
