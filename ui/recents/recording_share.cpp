#include "ui/recents/recording_share.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace quillon::ui {

void share_recording(const std::string& path, const std::string&, std::function<void(Status)> done) {
  const QFileInfo file(QString::fromStdString(path));
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                                     QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ReplyMessage) return done(Ok{});
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()))) return done(Ok{});
  done(AppError::of(AppError::Kind::kOther, "No file manager answered."));
}

}  // namespace quillon::ui
