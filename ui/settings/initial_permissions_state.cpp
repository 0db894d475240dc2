/*
 * Turns the native program's permission statuses into the rows of a setup page and drives that
 * page to its end. The first status read decides whether the user is asked at all: with nothing
 * left to decide, setup completes by itself. Otherwise each request to the system brings back a
 * new snapshot that replaces the old one, and the page ends when the user does. Replies arrive
 * through callbacks that hold a QPointer, so one that comes after the page is gone does nothing.
 */
#include "ui/settings/initial_permissions_state.h"

#include <QPointer>

namespace quillon::ui {
namespace {

constexpr PermissionDefinition kDefinitions[] = {
    {"camera", "Camera", "The camera permission is required for making and receiving video calls."},
    {"contacts", "Contacts",
     "Allow access to your contacts so you can quickly call and message people you know. You can use the app "
     "without granting this — just dial numbers manually."},
    {"microphone", "Microphone", "The microphone permission is required for making calls."},
    {"notifications", "Notifications",
     "Allow notifications so you can be alerted to incoming calls and messages when the app is in the background. "
     "You can change this any time in Settings."},
};

}  // namespace

std::span<const PermissionDefinition> permissionDefinitions() { return kDefinitions; }

// Returns null for a name outside the table, which request() uses to ignore unknown permissions.
// The pointer never expires, since the table is static.
const PermissionDefinition* permissionDefinition(const std::string& name) {
  for (const auto& d : kDefinitions) {
    if (name == d.name) return &d;
  }
  return nullptr;
}

QVariantMap permissionPanel(const PermissionDefinition& definition, const std::string& status, bool requesting) {
  const PermissionStatusLook look = permissionStatusLook(status);
  return {{"name", definition.name},
          {"title", definition.title},
          {"description", definition.description},
          {"label", look.label},
          {"tone", look.tone},
          {"showButton", !look.allowed && status != "unavailable"},
          {"requesting", requesting}};
}

PermissionStatusLook permissionStatusLook(const std::string& status) {
  struct Row {
    const char* status;
    PermissionStatusLook look;
  };
  static constexpr Row kRows[] = {
      {"granted", {"Allowed", "success", true}},
      {"limited", {"Limited access", "success", true}},
      {"provisional", {"Provisionally allowed", "success", true}},
      {"ephemeral", {"Temporarily allowed", "success", true}},
      {"notDetermined", {"Not requested", "neutral", false}},
      {"restricted", {"Restricted", "danger", false}},
      {"denied", {"Not allowed", "danger", false}},
  };
  for (const auto& row : kRows) {
    if (status == row.status) return row.look;
  }
  // Statuses without a row land here, "unavailable" as well as a value like "3".
  return {"Unavailable", "neutral", false};
}

InitialPermissionsState::InitialPermissionsState(NativePermissionService& permissions,
                                                 std::function<void()> on_complete, QObject* parent)
    : QObject(parent), permissions_(permissions), on_complete_(std::move(on_complete)) {}

QVariantList InitialPermissionsState::panels() const {
  QVariantList out;
  // Before the first successful status read there are no rows.
  if (!snapshot_) return out;
  for (const auto& d : kDefinitions) {
    const std::string status = snapshot_->statusOf(d.name);
    // Only what still waits for the user's decision.
    if (status != "notDetermined" || snapshot_->skipped.count(d.name)) continue;
    out.push_back(permissionPanel(d, status, requesting_ == d.name));
  }
  return out;
}

void InitialPermissionsState::publish() {
  panel_model_.setRows(panels());
  // Both values share one signal, so they are compared as a pair and a change in either one emits
  // it.
  if (completed_notice_.update({completed(), needs_decision()})) emit completedChanged();
  if (error_notice_.update({error()})) emit errorChanged();
  if (requesting_notice_.update({requesting()})) emit requestingChanged();
}

void InitialPermissionsState::start() {
  permissions_.statuses([guard = QPointer(this)](Result<PermissionStatusSnapshot> statuses) {
    if (!guard) return;
    // A host without the permission methods has nothing to decide.
    guard->needs_decision_ = statuses.ok() && statuses.value().needsDecision();
    // A failed read keeps whatever snapshot was held before.
    if (statuses.ok()) guard->snapshot_ = statuses.value();
    guard->publish();
    // A failed read also completes the setup, because needs_decision_ is then false.
    if (!guard->needs_decision_) guard->complete();
  });
}

void InitialPermissionsState::hold(const PermissionStatusSnapshot& snapshot) {
  snapshot_ = snapshot;
  needs_decision_ = snapshot.needsDecision();
}

void InitialPermissionsState::request(const QString& permission) {
  const std::string name = permission.toStdString();
  const PermissionDefinition* definition = permissionDefinition(name);
  // requesting_ holds the running permission's name until its reply, so a second request is
  // dropped, not queued.
  if (!definition || !requesting_.empty() || completed_) return;
  requesting_ = name;
  error_.clear();
  publish();
  // The callback can keep the bare definition pointer because it points into the static table.
  permissions_.request(name, true, [guard = QPointer(this), definition](Result<PermissionStatusSnapshot> result) {
    if (!guard) return;
    if (result.ok()) {
      guard->hold(result.value());
    } else {
      // The old snapshot stays on failure, so the panel remains and the user can ask again.
      guard->error_ = std::string("Unable to change ") + definition->title + " access.";
    }
    guard->requesting_.clear();
    guard->publish();
  });
}

void InitialPermissionsState::complete() {
  // completing_ covers the time until the reply and completed_ the time after it, so on_complete_
  // runs at most once.
  if (completed_ || completing_) return;
  completing_ = true;
  // The status is ignored: the page completes even when the native call fails.
  permissions_.completeSetup([guard = QPointer(this)](Status) {
    if (!guard) return;
    guard->completing_ = false;
    guard->completed_ = true;
    guard->publish();
    if (guard->on_complete_) guard->on_complete_();
  });
}

}  // namespace quillon::ui
