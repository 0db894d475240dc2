#pragma once

// The portal's managed Do Not Disturb and Auto Answer settings: defaults of
// the provisioning settings merged with one account entry's own, unless the
// defaults lock the feature.

#include <optional>

#include <nlohmann/json.hpp>

#include "ui/domain/provisioning_payload.h"

namespace quillon::ui {

// Both maps have lower-case keys. None when neither level manages a feature;
// a kFormat error for settings that cannot be used.
Parsed<std::optional<nlohmann::ordered_json>> callHandlingProvisioning(const nlohmann::ordered_json& settings,
                                                                        const nlohmann::ordered_json& entry);

}  // namespace quillon::ui
