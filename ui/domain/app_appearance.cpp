/*
 * Converts the appearance policy to and from JSON, leniently on reading: of the four keys only
 * "version" can make the call fail.
 */
#include "ui/domain/app_appearance.h"

#include "ui/domain/json_fields.h"

namespace quillon::ui {

nlohmann::ordered_json AppAppearancePolicy::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["providerId"] = provider_id;
  out["version"] = version;
  out["mode"] = mode;
  out["allowOverride"] = allow_override;
  return out;
}

bool appearance_policy_from_json(const nlohmann::ordered_json& value, std::optional<AppAppearancePolicy>& out,
                                 std::string& error) {
  // Cleared first, so that each early return leaves no policy behind.
  out.reset();
  if (!value.is_object()) return true;
  AppAppearancePolicy policy;
  bool present = false;
  const nlohmann::ordered_json* provider = json_fields::find(value, "providerId");
  if (!provider || !provider->is_string() || provider->get_ref<const std::string&>().empty()) return true;
  policy.provider_id = provider->get<std::string>();
  if (!json_fields::read_number_truncated(value, "version", policy.version, present, error)) return false;
  const nlohmann::ordered_json* mode = json_fields::find(value, "mode");
  const bool known = mode && mode->is_string() && (*mode == "dark" || *mode == "light");
  // A missing, non-text or unknown mode, say "Dark" with a capital, falls back to "system".
  policy.mode = known ? mode->get<std::string>() : "system";
  const nlohmann::ordered_json* allow = json_fields::find(value, "allowOverride");
  // Only a literal false locks the mode; a missing key, null, 0 or "false" all leave the override
  // allowed.
  policy.allow_override = !(allow && allow->is_boolean() && !allow->get<bool>());
  out = std::move(policy);
  return true;
}

}  // namespace quillon::ui
