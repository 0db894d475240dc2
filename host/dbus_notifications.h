#pragma once

// org.freedesktop.Notifications on the session bus, over a connection of
// its own made on the thread that creates the object (the host thread),
// where ActionInvoked arrives.

#include <QObject>
#include <QString>

#include <memory>

#include "host/alert_platform.h"

namespace quillon::host {

// Whether this session has a bus to reach: an address in the environment,
// or the per-user bus socket in the runtime folder. Without one nothing is
// tried (no bus is launched on demand).
bool session_bus_configured();

class DbusNotifications : public QObject, public NotificationService {
  Q_OBJECT

 public:
  DbusNotifications();
  ~DbusNotifications() override;

  bool notify(const Notification& notification, uint32_t& id, std::string& error) override;
  void close(uint32_t id) override;
  void reconnect() override;

 private slots:
  void action_invoked(uint id, const QString& action_key);

 private:
  void connect_bus();
  void disconnect_bus();
  QString name_;
  bool connected_ = false;
};

}  // namespace quillon::host
