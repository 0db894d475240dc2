#pragma once

// The registration state of every SIP account, read from the native
// program, as English labels for the screens.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "uikit/channel.h"

namespace quillon::ui {

// What the labels need of one SIP account of the snapshot.
struct RegistrationAccount {
  int64_t id = 0;
  bool enabled = true;
  bool active = false;
};

struct SipAccountRegistration {
  int64_t accountId = 0;
  int64_t state = 0;
  int64_t statusCode = 0;
  // Present only when the native reply carries "accounts".
  std::optional<std::map<int64_t, int64_t>> accountStates;
  std::optional<std::map<int64_t, int64_t>> accountStatusCodes;

  // Never fails: a channel error, bad JSON or a wrong type answers none.
  static void load(uikit::UiChannel& channel, std::function<void(std::optional<SipAccountRegistration>)> done);
  static std::optional<SipAccountRegistration> parse(const std::string& json_text);
  // Replies parsed so far in this process; load() does not parse a text it just read.
  static uint64_t parses();

  std::string labelFor(const RegistrationAccount& account) const;
  std::optional<int64_t> errorCodeFor(const RegistrationAccount& account) const;

  // Every field, the per-account maps included: what a page redraws for.
  friend bool operator==(const SipAccountRegistration&, const SipAccountRegistration&) = default;
};

}  // namespace quillon::ui
