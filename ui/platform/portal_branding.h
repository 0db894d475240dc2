#pragma once

// What the provider's portal says about itself: its branding, and whether an
// address is a contact directory that the hosted portal itself serves.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

// The branding in a portal reply's `result` object; only the logo so far.
AppBranding portalBranding(const nlohmann::ordered_json& result);

// The value when it is an https address on `portal_host` (host, optionally
// ":port") without user information or fragment, under
// /api/v1/cloud-contacts/directory/ with a non-empty `token`; else none.
std::optional<std::string> managedContactDirectory(const nlohmann::ordered_json& value, const std::string& portal_host);

}  // namespace quillon::ui
