/*
 * Turns each level's settings into one common form, older flat keys included, and then lays the
 * account entry's values over the defaults, feature by feature. The helpers report unusable input
 * by throwing Invalid, which callHandlingProvisioning catches and returns as a format error, so it
 * does not leave this code.
 */
#include "ui/domain/call_handling_provisioning.h"

#include <stdexcept>
#include <string>

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

struct Invalid : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A key holding null counts as missing.
const Json* present(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it == map.end() || it->is_null() ? nullptr : &*it;
}

bool is_one_of(const Json& value, std::initializer_list<Json> options) {
  for (const auto& option : options) {
    // A bool never equals a number here, nor a text a number.
    if (value == option) return true;
  }
  return false;
}

Json source_settings(const Json& source) {
  Json out = Json::object();
  if (const Json* managed = present(source, "callhandling")) {
    if (!managed->is_object()) throw Invalid("Invalid managed call settings.");
    out = *managed;
  }
  const bool older = source.contains("appinitiatedautoanswerenabled") || source.contains("autoanswertimeoutinseconds");
  // The older flat keys count only when the managed object has no "autoAnswer" key at all; even a
  // null there keeps them out.
  if (!out.contains("autoAnswer") && older) {
    bool enabled = false;
    if (const Json* flag = present(source, "appinitiatedautoanswerenabled")) {
      if (!is_one_of(*flag, {true, false, 0, 1, "0", "1", "true", "false", "Enabled", "Disabled"})) {
        throw Invalid("Invalid Auto Answer default.");
      }
      enabled = is_one_of(*flag, {true, 1, "1", "true", "Enabled"});
    }
    int64_t delay = 0;
    if (const Json* seconds = present(source, "autoanswertimeoutinseconds")) {
      const auto parsed = provisioning_text::parse_integer(provisioning_text::to_text(*seconds));
      if (!parsed) throw Invalid("Invalid Auto Answer delay.");
      delay = *parsed;
    }
    out["autoAnswer"] = Json{{"enabled", enabled}, {"delay", delay}};
  }
  // Checked before the version, so a level without settings stays empty and the caller can tell
  // that nothing is managed.
  if (out.empty()) return out;
  // The version may be left out, but one that is given must be the number 1; the text "1" is
  // refused.
  if (const Json* version = present(out, "version")) {
    if (!version->is_number() || *version != 1) throw Invalid("Unsupported managed call settings version.");
  }
  return out;
}

bool is_false(const Json& section, const char* key) {
  const Json* value = present(section, key);
  return value && value->is_boolean() && !value->get<bool>();
}

}  // namespace

Parsed<std::optional<Json>> callHandlingProvisioning(const Json& settings, const Json& entry) {
  Parsed<std::optional<Json>> out;
  try {
    const Json defaults = source_settings(settings);
    const Json own = source_settings(entry);
    if (defaults.empty() && own.empty()) {
      // An empty inner optional: a successful result that holds no policy.
      out.value.emplace();
      return out;
    }
    Json policy = {{"version", 1}};
    for (const char* name : {"dnd", "autoAnswer"}) {
      const Json* base = present(defaults, name);
      const Json* mine = present(own, name);
      if ((base && !base->is_object()) || (mine && !mine->is_object())) throw Invalid("Invalid managed call setting.");
      if (!base && !mine) continue;
      Json section = base ? *base : Json::object();
      // The section is still a plain copy of the defaults here, so only they can lock it. With
      // defaults {"delay": 5, "allowOverride": false} and an entry {"delay": 0}, the delay stays
      // 5; without the lock it becomes 0 and keys the entry lacks keep their default.
      if (mine && !is_false(section, "allowOverride") && !is_false(section, "available")) {
        for (const auto& [key, value] : mine->items()) section[key] = value;
      }
      policy[name] = std::move(section);
    }
    out.value.emplace(std::move(policy));
  } catch (const Invalid& e) {
    out.error = {PayloadError::Kind::kFormat, e.what()};
  }
  return out;
}

}  // namespace quillon::ui
