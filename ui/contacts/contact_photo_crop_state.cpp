#include "ui/contacts/contact_photo_crop_state.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

#include "ui/controls/contact_avatar_state.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

// The preview needs no more pixels than a wide screen shows.
constexpr int kPreviewSide = 1024;
// Megabytes a decoded frame may take; a file declaring more is refused.
constexpr int kDecodeLimitMb = 256;

QByteArray encode_png(const QImage& image) {
  QByteArray out;
  QBuffer buffer(&out);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
  return out;
}

}  // namespace

QRectF crop_square(const QSizeF& image, double zoom, const QPointF& centre) {
  const double side = std::min(image.width(), image.height()) / std::clamp(zoom, kCropMinZoom, kCropMaxZoom);
  const double left = std::clamp(centre.x() - side / 2, 0.0, std::max(0.0, image.width() - side));
  const double top = std::clamp(centre.y() - side / 2, 0.0, std::max(0.0, image.height() - side));
  return {left, top, side, side};
}

QByteArray render_contact_photo(const QImage& image, const QRectF& square) {
  QImage out(kContactPhotoSide, kContactPhotoSide, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(0, 0, kContactPhotoSide, kContactPhotoSide), image, square);
  }
  return encode_png(out);
}

QImage decode_contact_photo(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kDecodeLimitMb);
  reader.setAutoTransform(true);
  return reader.read();
}

ContactPhotoCropState::ContactPhotoCropState(const QByteArray& bytes, ShowMessage show_message, QObject* parent)
    : QObject(parent), show_message_(std::move(show_message)) {
  image_ = decode_contact_photo(bytes);
  if (image_.isNull() || image_.width() < 1 || image_.height() < 1) {
    image_ = QImage();
    failed_ = true;
    return;
  }
  centre_ = QPointF(image_.width() / 2.0, image_.height() / 2.0);
  const QImage shown = std::max(image_.width(), image_.height()) > kPreviewSide
                           ? image_.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : image_;
  preview_ = register_avatar_image(encode_png(shown)).toString();
}

QString ContactPhotoCropState::status() const {
  if (failed_) return QStringLiteral("failed");
  return image_.isNull() ? QStringLiteral("loading") : QStringLiteral("shown");
}

QString ContactPhotoCropState::zoom_text() const {
  return QString::number(zoom_, 'f', 1) + QStringLiteral(" times zoom");
}

QRectF ContactPhotoCropState::square() const { return crop_square(image_.size(), zoom_, centre_); }

QRectF ContactPhotoCropState::normalized_square() const {
  if (image_.isNull()) return {};
  const QRectF s = square();
  return {s.x() / image_.width(), s.y() / image_.height(), s.width() / image_.width(), s.height() / image_.height()};
}

double ContactPhotoCropState::aspect() const {
  return image_.isNull() ? 1.0 : static_cast<double>(image_.width()) / image_.height();
}

void ContactPhotoCropState::publish() {
  if (flags_.update({status(), saving(), preview(), aspect()})) emit flagsChanged();
  if (square_.update({zoom(), zoom_text(), normalized_square()})) emit squareChanged();
}

void ContactPhotoCropState::settle() {
  centre_ = square().center();
  publish();
}

void ContactPhotoCropState::setZoom(double zoom) {
  if (image_.isNull()) return;
  zoom_ = std::clamp(zoom, kCropMinZoom, kCropMaxZoom);
  settle();
}

void ContactPhotoCropState::move(const QString& direction) {
  if (image_.isNull()) return;
  const double step = square().width() / 10;
  if (direction == QLatin1String("left")) centre_.rx() -= step;
  else if (direction == QLatin1String("right")) centre_.rx() += step;
  else if (direction == QLatin1String("up")) centre_.ry() -= step;
  else if (direction == QLatin1String("down")) centre_.ry() += step;
  settle();
}

void ContactPhotoCropState::gestureStarted(const QPointF& focal) {
  start_zoom_ = zoom_;
  start_centre_ = square().center();
  start_focal_ = focal;
}

void ContactPhotoCropState::gestureUpdated(double scale, const QPointF& focal, double width) {
  if (image_.isNull() || width <= 0) return;
  zoom_ = std::clamp(start_zoom_ * scale, kCropMinZoom, kCropMaxZoom);
  const double side = crop_square(image_.size(), zoom_, centre_).width();
  centre_ = start_centre_ - (focal - start_focal_) * (side / width);
  settle();
}

bool ContactPhotoCropState::save() {
  if (saving_ || image_.isNull() || !result_.isEmpty()) return false;
  saving_ = true;
  publish();
  const QByteArray png = render_contact_photo(image_, square());
  saving_ = false;
  publish();
  if (png.isEmpty()) {
    if (show_message_) show_message_(QString::fromStdString(ui::tr("Unable to crop contact photo")));
    return false;
  }
  result_ = png;
  return true;
}

void ContactPhotoCropState::dispose() {
  image_ = QImage();
  show_message_ = nullptr;
}

}  // namespace quillon::ui
