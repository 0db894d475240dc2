/*
 * Keeps the last permission snapshot, the name of the running request and the error, and builds
 * the view's panel rows from them. refresh() and request() ask the native service; their answers
 * change these fields and then go through publish(), which sets the rows first and emits changed()
 * last. Answers that arrive after dispose() or destruction are dropped.
 */
#include "ui/settings/pages/permissions_screen_state.h"

#include <QPointer>

#include "ui/l10n/app_localizations.h"
#include "ui/settings/initial_permissions_state.h"

namespace quillon::ui {
namespace {

constexpr char kReadFailed[] = "Unable to read permission status.";
constexpr char kRequestFailed[] = "Unable to change {arg0} access.";

}  // namespace

PermissionsScreenState::PermissionsScreenState(NativePermissionService& permissions, AppLifecycleSource& lifecycle,
                                               QObject* parent)
    : QObject(parent), permissions_(permissions) {
  // Back from the system's settings window: the user may have changed one.
  connect(&lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
    if (state == AppLifecycle::kResumed && shown()) refresh();
  });
  // With no snapshot yet, the model starts with a row for every definition, each unavailable.
  panel_model_.setRows(panels());
}

QVariantList PermissionsScreenState::panels() const {
  QVariantList out;
  for (const PermissionDefinition& d : permissionDefinitions()) {
    // Without statuses (the first read failed) every permission shows, unavailable.
    const std::string status = snapshot_ ? snapshot_->statusOf(d.name) : "unavailable";
    if (snapshot_ && status == "unavailable") continue;
    out.push_back(permissionPanel(d, status, requesting_ == d.name));
  }
  return out;
}

void PermissionsScreenState::publish() {
  panel_model_.setRows(panels());
  if (flags_.update({loading(), requesting()})) emit flagsChanged();
  if (texts_.update({error_key(), error_arg()})) emit textsChanged();
  emit changed();
}

std::string PermissionsScreenState::error() const {
  // The stored text keeps its placeholder: "Unable to change {arg0} access." with "Camera" gives
  // "Unable to change Camera access."
  return fill_placeholders(error_key_, {{"arg0", error_arg_}});
}

void PermissionsScreenState::set_error(std::string key, std::string arg) {
  error_key_ = std::move(key);
  error_arg_ = std::move(arg);
}

void PermissionsScreenState::refresh() {
  if (!shown()) return;
  permissions_.statuses([guard = QPointer(this)](Result<PermissionStatusSnapshot> result) {
    if (!guard || !guard->shown()) return;
    if (result.ok()) {
      guard->snapshot_ = result.value();
      guard->set_error({});
    } else {
      // The statuses read before, if any, stay.
      guard->set_error(kReadFailed);
    }
    guard->publish();
  });
}

void PermissionsScreenState::request(const QString& permission) {
  const PermissionDefinition* definition = permissionDefinition(permission.toStdString());
  // A non-empty requesting_ is the lock that keeps requests to one at a time; an unknown name has
  // no definition and ends here too.
  if (!shown() || !definition || !requesting_.empty()) return;
  requesting_ = definition->name;
  set_error({});
  // Published before the call, so the row is marked as requesting while the answer is awaited.
  publish();
  permissions_.request(definition->name, true,
                       [guard = QPointer(this), definition](Result<PermissionStatusSnapshot> result) {
                         if (!guard || !guard->shown()) return;
                         if (result.ok()) {
                           guard->snapshot_ = result.value();
                         } else {
                           guard->set_error(kRequestFailed, definition->title);
                         }
                         // Cleared on success and failure alike, or no later request would get
                         // past the check above.
                         guard->requesting_.clear();
                         guard->publish();
                       });
}

}  // namespace quillon::ui
