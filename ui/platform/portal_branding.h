#pragma once

// What the provider's portal says about itself: its branding, and whether an
// address is a contact directory that the hosted portal itself serves.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

// The branding in a portal reply's `result` object: logos, colours, help
// links and support address; no name.
AppBranding portalBranding(const nlohmann::ordered_json& result);
// The dark logo of the platform's graphics ("windows": the operator's, else
// the white label's), skipping unresolved references; empty when none.
std::string portalDarkLogoUrl(const nlohmann::ordered_json& result, const std::string& platform = "windows");
// The n-th help link of the miscellaneous settings: a titled http(s) link
// with a host, else none.
std::optional<PortalHelpLink> portalHelpLink(const nlohmann::ordered_json* miscellaneous, int n);

// Whether the text is an https address on `portal_host` whose path begins
// with `path_prefix`.
bool is_portal_address(const std::string& text, const std::string& portal_host, const std::string& path_prefix);

// The value when it is an https address on `portal_host` (host, optionally
// ":port") without user information or fragment, under
// /api/v1/cloud-contacts/directory/ with a non-empty `token`; else none.
std::optional<std::string> managedContactDirectory(const nlohmann::ordered_json& value, const std::string& portal_host);

}  // namespace quillon::ui
