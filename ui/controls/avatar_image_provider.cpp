#include "ui/controls/avatar_image_provider.h"

#include <algorithm>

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
  // "<hash>?square=N": the middle square at N by N pixels, for a painter
  // that would sample a large picture down without averaging.
  const qsizetype query = id.indexOf(QLatin1Char('?'));
  const int square = query < 0 ? 0 : id.mid(query + 1).section(QLatin1Char('='), 1).toInt();
  QByteArray bytes;
  {
    QMutexLocker lock(&mutex);
    bytes = images().value(query < 0 ? id : id.left(query));
  }
  QImage image = QImage::fromData(bytes);
  if (!image.isNull() && square > 0 && square <= 2048) {
    const int side = std::min(image.width(), image.height());
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                .scaled(square, square, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  } else if (!image.isNull() && requested.isValid()) {
    image = image.scaled(requested, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  }
  if (size) *size = image.size();
  return image;
}

}  // namespace quillon::ui
