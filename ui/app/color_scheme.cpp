/*
 * Asks the desktop portal over the session bus, in one blocking call. Every failed step, be it no
 * bus, no portal, an error reply or an empty one, ends in false, so the caller gets light.
 */
#include "ui/app/color_scheme.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace quillon::ui {

bool platform_prefers_dark() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusInterface settings(QStringLiteral("org.freedesktop.portal.Desktop"),
                          QStringLiteral("/org/freedesktop/portal/desktop"),
                          QStringLiteral("org.freedesktop.portal.Settings"), bus);
  if (!settings.isValid()) return false;
  // Milliseconds: bounds how long an unresponsive portal can hold up the calling thread in the
  // Read below.
  settings.setTimeout(500);
  const QDBusMessage reply = settings.call(QStringLiteral("Read"), QStringLiteral("org.freedesktop.appearance"),
                                           QStringLiteral("color-scheme"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // The value arrives wrapped in one or two variants; 1 means dark.
  QVariant value = reply.arguments().first();
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  // A value that is not a number converts to 0 and so counts as light.
  return value.toUInt() == 1;
}

}  // namespace quillon::ui
