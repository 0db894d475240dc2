#pragma once

// The provider's provisioning JSON turned into what the native program takes:
// an operator code, SIP accounts with a policy text each, a hosted profile or
// a setup that still needs SIP login fields. Pure: no network, no storage.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillon::ui {

inline constexpr char kProvisioningConnectionMessage[] =
    "Could not reach the provisioning server. Please check your connection and try again.";
inline constexpr char kInvalidSetupCodeMessage[] =
    "That setup code isn't valid. Please ask your administrator to resend the invite.";
// The prefix of the special operator class that never signs in or refreshes.
inline constexpr char kSpecialOperatorPrefix[] = "kxro_";
// Deeper documents are refused before any walk over them.
inline constexpr int kProvisioningJsonDepthLimit = 64;

// Why a parse failed. kProvisioning carries a sentence for the user; kFormat
// a managed call setting the portal got wrong; kType a value of the wrong
// JSON type where a text, number or bool was expected.
struct PayloadError {
  enum class Kind { kProvisioning, kFormat, kType };
  Kind kind = Kind::kProvisioning;
  std::string message;
};

template <class T>
struct Parsed {
  std::optional<T> value;
  PayloadError error;
  bool ok() const { return value.has_value(); }
};

// JSON text decoded, none when it does not parse or nests deeper than
// kProvisioningJsonDepthLimit (so every walk below stays shallow).
std::optional<nlohmann::ordered_json> parse_bounded_json(std::string_view text);

// Removes the member token and one-time-password keys, in any letter case,
// from every object at every depth.
void strip_secret_keys(nlohmann::ordered_json& value);

struct SipEndpoint {
  std::string host;  // lower case; an IPv6 literal without brackets
  int port = 0;
  friend bool operator==(const SipEndpoint&, const SipEndpoint&) = default;
};

struct ProvisioningWrapper {
  using Json = nlohmann::ordered_json;
  // Derives the logo address from a portal reply's `result`.
  using LogoReader = std::function<std::string(const Json& result)>;

  std::string operator_code;
  Json accounts = Json::array();  // account maps in the native format
  std::optional<Json> hosted;
  std::optional<Json> pending_setup;

  struct AccountOptions {
    std::string brand_domain;
    std::string brand_proxy;
    std::string brand_transport;
    bool hosted = false;
  };

  // A setup-link configuration or a setup object, with the same provider's
  // portal reply as `project`.
  static Parsed<ProvisioningWrapper> parse(const Json& setup, const Json* project = nullptr);
  // The reply of a sign-in.
  static Parsed<ProvisioningWrapper> parseCloudResult(const Json& reply, const std::string& provider_id,
                                                      const LogoReader& logo);
  static Parsed<Json> accountsFrom(const Json& entries, const Json& settings, const std::string& account_name,
                                   const Json& misc, int64_t version, const AccountOptions& options);
  static Parsed<std::optional<Json>> hostedFrom(const Json* messaging);

  static Json lowerKeys(const Json* map);
  static const Json* mapValue(const Json* value) { return value && value->is_object() ? value : nullptr; }
  static SipEndpoint sipEndpoint(std::string_view text);
  static std::string sipAddress(std::string_view text, int port);
};

// Helpers shared by the payload readers and the refresh.
namespace provisioning_text {
std::string trim(std::string_view text);
std::string lower(std::string_view text);
std::string upper(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
// A value "turned into text": a string as it is, anything else as JSON.
std::string to_text(const nlohmann::ordered_json& value);
// A whole integer in the text (an optional sign, then digits), else none.
std::optional<int64_t> parse_integer(std::string_view text);
}  // namespace provisioning_text

}  // namespace quillon::ui
