/*
 * Asks the desktop's file manager over D-Bus to show a file and falls back to opening its folder.
 * The call is asynchronous, and its reply, error or timeout reaches one shared handler that
 * reports the outcome through `done`. With no bus the same handler is queued on the event loop, so
 * the caller is never answered from inside the call.
 */
#include "ui/recents/recording_share.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace quillon::ui {

void share_recording(const std::string& path, const std::string&, std::function<void(Status)> done) {
  const QFileInfo file(QString::fromStdString(path));
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                                     QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("ShowItems"));
  // ShowItems takes URIs and not paths; the empty string is its startup id.
  call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
  const QString folder = file.absolutePath();
  auto answered = [folder, done = std::move(done)](bool shown) {
    if (shown) return done(Ok{});
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return done(Ok{});
    done(AppError::of(AppError::Kind::kOther, "No file manager answered."));
  };
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus, the folder; the caller hears back later all the same.
  if (!bus.isConnected()) return QTimer::singleShot(0, [answered] { answered(false); });
  // The file manager may take its time to start: the UI goes on meanwhile.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, answered] {
    // Deleted later, because the watcher is still sending its own signal here.
    watcher->deleteLater();
    answered(!watcher->isError());
  });
}

}  // namespace quillon::ui
