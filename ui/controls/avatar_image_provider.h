#pragma once

#include <QByteArray>
#include <QQuickImageProvider>

namespace quillon::ui {

// Serves image://avatar/<id> from pictures kept in memory by their hash.
class AvatarImageProvider : public QQuickImageProvider {
 public:
  AvatarImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;

  static void store(const QString& id, const QByteArray& bytes);
};

}  // namespace quillon::ui
