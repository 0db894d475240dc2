#pragma once

// One voicemail of the hosted inbox, and the inbox with its unread count.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/date_time.h"

namespace quillon::ui {

struct Voicemail {
  std::string voicemailId;
  std::string mailbox;  // kept, shown nowhere
  std::string caller;   // the caller's number
  std::string callerName;
  int64_t duration_seconds = 0;
  bool listened = false;
  std::optional<DateTime> createdAt;

  const std::string& displayName() const { return callerName.empty() ? caller : callerName; }
};

struct VoicemailInbox {
  std::vector<Voicemail> voicemails;
  int64_t unread = 0;  // as the portal reports it
};

}  // namespace quillon::ui
