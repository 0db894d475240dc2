#include "ui/settings/initial_permissions_state.h"

#include <QPointer>

namespace quillon::ui {

InitialPermissionsState::InitialPermissionsState(NativePermissionService& permissions,
                                                 std::function<void()> on_complete, QObject* parent)
    : QObject(parent), permissions_(permissions), on_complete_(std::move(on_complete)) {}

void InitialPermissionsState::start() {
  permissions_.statuses([guard = QPointer(this)](Result<PermissionStatusSnapshot> statuses) {
    if (!guard) return;
    // A host without the permission methods has nothing to decide.
    guard->needs_decision_ = statuses.ok() && statuses.value().needsDecision();
    emit guard->completedChanged();
    if (!guard->needs_decision_) guard->complete();
  });
}

void InitialPermissionsState::complete() {
  if (completed_ || completing_) return;
  completing_ = true;
  permissions_.completeSetup([guard = QPointer(this)](Status) {
    if (!guard) return;
    guard->completing_ = false;
    guard->completed_ = true;
    emit guard->completedChanged();
    if (guard->on_complete_) guard->on_complete_();
  });
}

}  // namespace quillon::ui
