#pragma once

// The permission setup page's state: completes through
// completePermissionSetup as soon as no permission needs a decision.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ui/platform/native_permission_service.h"

namespace quillon::ui {

class InitialPermissionsState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
  Q_PROPERTY(bool needsDecision READ needs_decision NOTIFY completedChanged)

 public:
  InitialPermissionsState(NativePermissionService& permissions, std::function<void()> on_complete,
                          QObject* parent = nullptr);

  bool completed() const { return completed_; }
  bool needs_decision() const { return needs_decision_; }
  // Checks the statuses (the page calls it when it opens).
  Q_INVOKABLE void start();
  // The user finished the page.
  Q_INVOKABLE void complete();

 signals:
  void completedChanged();

 private:
  NativePermissionService& permissions_;
  std::function<void()> on_complete_;
  bool completed_ = false;
  bool completing_ = false;
  bool needs_decision_ = false;
};

}  // namespace quillon::ui
