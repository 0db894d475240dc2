#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillon::ui {

// The appearance a provider's portal publishes: a default mode and whether
// the user may override it.
struct AppAppearancePolicy {
  std::string provider_id;
  int64_t version = 0;
  std::string mode = "system";  // "dark", "light" or "system"
  bool allow_override = true;

  // Keys "providerId", "version", "mode", "allowOverride", in this order.
  nlohmann::ordered_json to_json() const;

  friend bool operator==(const AppAppearancePolicy&, const AppAppearancePolicy&) = default;
};

// None for a value that is not an object or has no non-empty "providerId".
// False with `error` when a key holds a value of the wrong JSON type.
bool appearance_policy_from_json(const nlohmann::ordered_json& value, std::optional<AppAppearancePolicy>& out,
                                 std::string& error);

}  // namespace quillon::ui
