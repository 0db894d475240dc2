#include "host/dbus_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <sys/stat.h>

#include <atomic>

namespace quillon::host {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

bool session_bus_configured() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

DbusNotifications::DbusNotifications() = default;

DbusNotifications::~DbusNotifications() { disconnect_bus(); }

void DbusNotifications::connect_bus() {
  if (connected_ || !session_bus_configured()) return;
  static std::atomic<int> counter{0};
  name_ = QStringLiteral("quillon-notifications-%1").arg(++counter);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_);
  connected_ = true;
  if (bus.isConnected()) {
    // Any program on the bus can emit ActionInvoked; only the server that
    // owns the service (followed as it changes hands) is heard.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(action_invoked(uint, QString)));
  }
}

void DbusNotifications::disconnect_bus() {
  if (!connected_) return;
  QDBusConnection(name_).disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(action_invoked(uint, QString)));
  QDBusConnection::disconnectFromBus(name_);
  connected_ = false;
}

void DbusNotifications::reconnect() {
  disconnect_bus();
  connect_bus();
}

bool DbusNotifications::notify(const Notification& n, uint32_t& id, std::string& error) {
  connect_bus();
  if (!connected_ || !QDBusConnection(name_).isConnected()) {
    error = "org.freedesktop.DBus.Error.Disconnected";
    return false;
  }
  QDBusConnection bus(name_);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QStringList actions;
  for (const auto& [key, label] : n.actions) actions << text(key) << text(label);
  QVariantMap hints;
  // No hint says "no banner"; servers that rank notifications (Plasma,
  // the GNOME shell) list a low-urgency one without one. A critical one
  // stays on screen until the call is taken.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(n.quiet ? 0 : 2)));
  // The ringtone rings; the notification stays silent.
  hints.insert(QStringLiteral("suppress-sound"), true);
  hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
  hints.insert(QStringLiteral("desktop-entry"), text(n.desktop_entry));
  if (!n.image_path.empty()) hints.insert(QStringLiteral("image-path"), text(n.image_path));
  call << QStringLiteral("Pellidor") << uint(0) << QString() << text(n.summary) << text(n.body) << actions << hints
       << int(n.expire_ms);
  const QDBusMessage reply = bus.call(call, QDBus::Block);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    error = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName().toStdString()
                                                       : std::string("org.freedesktop.DBus.Error.InvalidArgs");
    return false;
  }
  id = reply.arguments().first().toUInt();
  return true;
}

void DbusNotifications::close(uint32_t id) {
  if (!connected_) return;
  QDBusConnection bus(name_);
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  call << uint(id);
  // Its answer changes nothing.
  bus.send(call);
}

void DbusNotifications::action_invoked(uint id, const QString& action_key) {
  if (on_action) on_action(id, action_key.toStdString());
}

}  // namespace quillon::host
