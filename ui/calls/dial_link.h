#pragma once

// Dial links from the native program, and the texts around a call's
// destination pick and its errors.

#include <optional>
#include <string>

#include "ui/calls/call_session.h"
#include "ui/platform/app_error.h"
#include "uikit/codec/value.h"

namespace quillon::ui {

// The brand's call schemes of the dial links.
inline constexpr char kBrandCallScheme[] = "brevant-call";
inline constexpr char kOwnCallScheme[] = "quillon-call";
// The longest link read at all.
inline constexpr size_t kMaxDialLinkLength = 32768;

struct DialLinkRequest {
  std::string destination;
  bool autoDial = false;
  bool video = false;
  bool message = false;
  std::string account;

  // A text auto-dials; a map needs a text "uri" and a bool "autoDial".
  // Brand links with the host "video" or "message" (Outlook actions) must
  // auto-dial and carry exactly the query parameters "uri" and "account",
  // once each, and nothing else.
  static Result<DialLinkRequest> fromPlatform(const uikit::Value& value);
  // Fails unless the request's account, if any, is the normalised
  // "sip:" + user + "@" + domain.
  Status validateAccount(const std::string& user, const std::string& domain) const;

 private:
  static Result<DialLinkRequest> from_uri(const std::string& uri, bool auto_dial);
};

// The dialable destination of a tel:, callto:, sip:, sips: or brand "dial"
// link, or a format error; a bare number is no link.
Result<std::string> dialLinkDestination(const std::string& link);

std::string callDestinationAction(const std::optional<CallSession>& call);
std::string callDestinationIcon(const std::optional<CallSession>& call);
std::string callDestinationError(const CallSession& call);

// What showCallError does with a failure.
struct CallErrorPresentation {
  enum class Kind { kSilent, kDialog, kSnackBar } kind = Kind::kSilent;
  std::string title;  // dialog title, or the snack bar's "{arg0}"
  std::string text;   // English source text
};
// Why a call that never connected ended, from its final SIP status (English:
// "Busy (SIP 486)"), or empty when there is nothing to say (no failure, or
// the caller cancelled).
std::string call_end_reason(int64_t status);
CallErrorPresentation callErrorPresentation(const AppError& error, const std::string& title = "Unable to call");

}  // namespace quillon::ui
