#pragma once

// The Outlook integration page's state: whether the companion is installed
// and switched on, read on creation and each time the app returns to the
// foreground, and the way to its settings.

#include <QObject>
#include <QString>

#include "ui/platform/app_lifecycle.h"
#include "uikit/channel.h"

namespace quillon::ui {

class OutlookIntegrationState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool installed READ installed NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString stateText READ state_text NOTIFY changed)

 public:
  // outlook: the Outlook channel; without one every check fails.
  OutlookIntegrationState(uikit::UiChannel* outlook, AppLifecycleSource& lifecycle, QObject* parent = nullptr);

  bool installed() const { return installed_; }
  bool enabled() const { return enabled_; }
  bool loading() const { return loading_; }
  QString message() const { return message_; }
  QString state_text() const;

  Q_INVOKABLE void start();
  Q_INVOKABLE void refresh();
  // "Configure Outlook".
  Q_INVOKABLE void configure();
  Q_INVOKABLE void dispose();

 signals:
  void changed();

 private:
  uikit::UiChannel* outlook_;
  AppLifecycleSource& lifecycle_;
  bool installed_ = false;
  bool enabled_ = false;
  bool loading_ = true;
  bool started_ = false;
  bool disposed_ = false;
  QString message_;
};

}  // namespace quillon::ui
