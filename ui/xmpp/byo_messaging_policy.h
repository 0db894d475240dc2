#pragma once

// Which kinds of conversation the unified messages list offers, from its
// merged snapshot, and which rows belong under which filter.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui {

struct ByoMessagingPolicy {
  bool offersXmpp = false;
  bool offersIm = false;
  bool offersSms = false;

  // An absent or non-object snapshot counts as empty.
  static ByoMessagingPolicy fromSnapshot(const nlohmann::json& snapshot);
  // "All", "IM", "SMS", "Rooms": the ones offered, in that order.
  std::vector<std::string> filters() const;

  // True for true, the integer 1 and the text "1".
  static bool flag(const nlohmann::json& value);
  static bool matchesFilter(const nlohmann::json& row, const std::string& filter);
  // Whether a legacy row is an instant-message thread with a SIP presence
  // buddy of its account.
  static bool legacyBuddy(const nlohmann::json& row, const std::vector<nlohmann::json>& contacts);

  // A row's member, null when the row is no object or lacks it; and its
  // text, empty unless the member is a text.
  static const nlohmann::json& member(const nlohmann::json& row, const char* key);
  static std::string text(const nlohmann::json& row, const char* key);
};

}  // namespace quillon::ui
