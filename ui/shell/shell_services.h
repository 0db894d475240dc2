#pragma once

// The hosted and messaging services the shell reads that other UI issues
// build. Each is one callable; the neutral set answers none, false, zero or
// nothing, and tests replace single ones.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

class AppDependencies;

template <class T>
using ServiceCall = std::function<void(std::function<void(Result<T>)>)>;

struct ShellServices {
  // The hosted directory: the user's own member, the branding, the heartbeat.
  ServiceCall<std::optional<TeamMember>> hostedSelf;
  // The team members other than the user.
  ServiceCall<std::vector<TeamMember>> hostedDirectory;
  ServiceCall<std::optional<AppBranding>> branding;
  ServiceCall<Ok> heartbeat;
  // The wallboard grant.
  ServiceCall<std::optional<bool>> canSupervise;
  // The hosted call history's newest outbound peer.
  ServiceCall<std::optional<std::string>> hostedLastOutboundNumber;
  // Hosted conversations' unread sum and the hosted voicemail inbox's unread count.
  ServiceCall<int64_t> hostedUnread;
  ServiceCall<int64_t> hostedVoicemailUnread;
  // Bring-your-own messaging accounts (maps with "profileId" and "configuration").
  ServiceCall<std::vector<nlohmann::json>> byoAccounts;
  std::function<void()> portalUsageFlush;
  std::function<void()> startBackground;  // the messaging and portal-usage services
  std::function<void()> stopBackground;

  // The container's hosted directory for the user's member, the team, the
  // branding and the heartbeat; the rest neutral.
  static ShellServices standard(AppDependencies& dependencies);
};

}  // namespace quillon::ui
