#pragma once

// The operating-system permissions as the native program reports them.

#include <functional>
#include <map>
#include <set>
#include <string>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct PermissionStatusSnapshot {
  std::string platform = "unknown";
  std::map<std::string, std::string> statuses;
  std::set<std::string> skipped;
  bool setupComplete = false;
  std::set<std::string> pendingRequests;

  // Fails when "skipped" or "pendingRequests" is there and not a list.
  static Result<PermissionStatusSnapshot> fromMap(const uikit::ValueMap& map);
  // "unavailable" for a permission the map does not name.
  std::string statusOf(const std::string& permission) const;
  // Whether any permission still waits for the user's decision.
  bool needsDecision() const;
};

class NativePermissionService {
 public:
  using SnapshotCallback = std::function<void(Result<PermissionStatusSnapshot>)>;

  explicit NativePermissionService(uikit::UiChannel& channel) : channel_(channel) {}

  void statuses(SnapshotCallback done);
  void request(const std::string& permission, bool openSettingsIfDenied, SnapshotCallback done);
  void skip(const std::string& permission, SnapshotCallback done);
  void completeSetup(std::function<void(Status)> done);

 private:
  void ask(std::string method, uikit::Value arguments, SnapshotCallback done);

  uikit::UiChannel& channel_;
};

}  // namespace quillon::ui
