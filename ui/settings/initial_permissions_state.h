#pragma once

// The permission setup page's state: completes through
// completePermissionSetup as soon as no permission needs a decision, and
// otherwise lists the panels of those that do.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/platform/native_permission_service.h"

namespace quillon::ui {

// The presentation of one permission status: its label, its tone
// ("success", "neutral" or "danger") and whether it is allowed.
struct PermissionStatusLook {
  const char* label;
  const char* tone;
  bool allowed;
};
PermissionStatusLook permissionStatusLook(const std::string& status);

// A permission the pages show: its native name, title and description.
struct PermissionDefinition {
  const char* name;
  const char* title;
  const char* description;
};
// Camera, contacts, microphone and notifications, in the order shown.
std::span<const PermissionDefinition> permissionDefinitions();
const PermissionDefinition* permissionDefinition(const std::string& name);
// One panel as the views read it: name, title, description, label, tone,
// showButton (neither allowed nor unavailable) and requesting.
QVariantMap permissionPanel(const PermissionDefinition& definition, const std::string& status, bool requesting);

class InitialPermissionsState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
  Q_PROPERTY(bool needsDecision READ needs_decision NOTIFY completedChanged)
  // One map per permission that still needs a decision: name, title,
  // description, label, tone, showButton, requesting.
  // Keyed by name.
  Q_PROPERTY(quillon::ui::KeyedListModel* panels READ panel_model CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(bool requesting READ requesting NOTIFY requestingChanged)

 public:
  InitialPermissionsState(NativePermissionService& permissions, std::function<void()> on_complete,
                          QObject* parent = nullptr);

  bool completed() const { return completed_; }
  bool needs_decision() const { return needs_decision_; }
  QVariantList panels() const;
  KeyedListModel* panel_model() { return &panel_model_; }
  QString error() const { return QString::fromStdString(error_); }
  bool requesting() const { return !requesting_.empty(); }
  // Checks the statuses (the page calls it when it opens).
  Q_INVOKABLE void start();
  // Asks the system for one permission; one request at a time.
  Q_INVOKABLE void request(const QString& permission);
  // The user finished the page.
  Q_INVOKABLE void complete();

 signals:
  void completedChanged();
  void errorChanged();
  void requestingChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();
  void hold(const PermissionStatusSnapshot& snapshot);

  NativePermissionService& permissions_;
  std::function<void()> on_complete_;
  std::optional<PermissionStatusSnapshot> snapshot_;
  std::string requesting_;
  std::string error_;
  bool completed_ = false;
  bool completing_ = false;
  bool needs_decision_ = false;
  KeyedListModel panel_model_{QStringLiteral("name"),
                              {"name", "title", "description", "label", "tone", "showButton", "requesting"}};
  ChangeNotice completed_notice_, error_notice_, requesting_notice_;
};

}  // namespace quillon::ui
