#include "ui/controls/avatar_image_provider.h"

#include <QHash>
#include <QImage>
#include <QMutex>

namespace quillon::ui {
namespace {
QMutex mutex;  // image providers are asked from the scene graph's threads
QHash<QString, QByteArray>& images() {
  static QHash<QString, QByteArray> table;
  return table;
}
}  // namespace

void AvatarImageProvider::store(const QString& id, const QByteArray& bytes) {
  QMutexLocker lock(&mutex);
  images().insert(id, bytes);
}

QImage AvatarImageProvider::requestImage(const QString& id, QSize* size, const QSize& requested) {
  QByteArray bytes;
  {
    QMutexLocker lock(&mutex);
    bytes = images().value(id);
  }
  QImage image = QImage::fromData(bytes);
  if (!image.isNull() && requested.isValid()) image = image.scaled(requested, Qt::KeepAspectRatioByExpanding);
  if (size) *size = image.size();
  return image;
}

}  // namespace quillon::ui
