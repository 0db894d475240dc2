#pragma once

// The three forms of setup text a provider hands out (a link with a one-time
// token, provider credentials, a whole setup object), told apart.

#include <optional>
#include <string>
#include <string_view>

#include "ui/domain/provisioning_payload.h"

namespace quillon::ui {

enum class ProvisioningQrKind { kTokenLink, kProviderCredentials, kLocalPayload };

struct ProvisioningQrPayload {
  ProvisioningQrKind kind = ProvisioningQrKind::kTokenLink;
  std::string link;         // the trimmed text, for a token link
  std::string provider_id;  // credentials, or a setup object's optional provider
  std::string password;
  std::string payload;      // the setup object's JSON text
  friend bool operator==(const ProvisioningQrPayload&, const ProvisioningQrPayload&) = default;
};

// Fails (kProvisioning) with kInvalidSetupCodeMessage for anything else.
Parsed<ProvisioningQrPayload> parseProvisioningQrCode(std::string_view text);

// The `token` and `host` query parameters of a setup link; none unless both
// are set and the host is a host name or IP literal with an optional port
// from 1 to 65535, so that it cannot name another server or path.
struct ProvisioningLinkTarget {
  std::string token;
  std::string host;
};
std::optional<ProvisioningLinkTarget> provisioning_link_target(std::string_view link);

// Percent-decoded text; none for a broken escape or bytes that are not UTF-8.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace quillon::ui
