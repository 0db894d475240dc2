#pragma once

// The favorites board's settings in the app's preferences: the favorites'
// order, grid or list, and a call pickup prefix per SIP account; and the
// number a directed pickup dials.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

class PreferenceStore;

// 1 to 32 digits, stars or hashes; not trimmed.
bool validPickupPrefix(const std::string& prefix);
// The scheme, the prefix, the user part and the host part of the extension.
Result<std::string> favoritePickupDestination(const std::string& prefix, const std::string& extension);

class FavoritesPreferences {
 public:
  explicit FavoritesPreferences(PreferenceStore& store) : store_(store) {}

  const std::vector<int64_t>& order() const { return order_; }
  const std::map<std::string, std::string>& prefixes() const { return prefixes_; }
  bool list_view() const { return list_view_; }

  // A missing record keeps the settings; a damaged one resets them.
  void load();
  struct Change {
    std::optional<bool> list_view;
    std::optional<std::vector<int64_t>> order;
    std::optional<int64_t> profile_id;  // with prefix
    std::string prefix;
  };
  // The settings change only once the record is written.
  void save(const Change& change, std::function<void(Status)> done);
  // The favorites among the contacts, in display order.
  std::vector<ContactSummary> sorted(const std::vector<ContactSummary>& contacts) const;
  std::string prefix(int64_t profile_id) const;

 private:
  PreferenceStore& store_;
  // A write answered after the settings are gone changes nothing.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::vector<int64_t> order_;
  std::map<std::string, std::string> prefixes_;
  bool list_view_ = false;
};

}  // namespace quillon::ui
