#pragma once

// The page that turns a picked image file into a square contact photo: the
// crop square the user moves and zooms, and the 512 x 512 PNG it gives.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

#include "ui/controls/change_notice.h"

namespace quillon::ui {

inline constexpr double kCropMinZoom = 1.0;
inline constexpr double kCropMaxZoom = 4.0;
inline constexpr int kContactPhotoSide = 512;

// The largest square at that zoom around the centre, kept inside the image.
QRectF crop_square(const QSizeF& image, double zoom, const QPointF& centre);
// The 512 x 512 PNG of that square of the image; empty when encoding fails.
QByteArray render_contact_photo(const QImage& image, const QRectF& square);
// The first frame of the file, or a null image when it is none (or too
// large to decode within the reader's allocation limit).
QImage decode_contact_photo(const QByteArray& bytes);

class ContactPhotoCropState : public QObject {
  Q_OBJECT
  // "loading", "failed" or "shown".
  Q_PROPERTY(QString status READ status NOTIFY flagsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY squareChanged)
  // The slider's spoken value: "1.0 times zoom".
  Q_PROPERTY(QString zoomText READ zoom_text NOTIFY squareChanged)
  // The crop square as fractions of the image: x, y, width, height.
  Q_PROPERTY(QRectF square READ normalized_square NOTIFY squareChanged)
  Q_PROPERTY(QString preview READ preview NOTIFY flagsChanged)
  Q_PROPERTY(double aspect READ aspect NOTIFY flagsChanged)

 public:
  using ShowMessage = std::function<void(const QString&)>;
  ContactPhotoCropState(const QByteArray& bytes, ShowMessage show_message, QObject* parent = nullptr);

  QString status() const;
  bool saving() const { return saving_; }
  double zoom() const { return zoom_; }
  QString zoom_text() const;
  QRectF square() const;
  QRectF normalized_square() const;
  QString preview() const { return preview_; }
  double aspect() const;
  QPointF centre() const { return centre_; }
  // The PNG of "Use photo"; empty until then.
  const QByteArray& result() const { return result_; }

  Q_INVOKABLE void setZoom(double zoom);
  // "left", "up", "down" or "right": a tenth of the crop's side.
  Q_INVOKABLE void move(const QString& direction);
  Q_INVOKABLE void gestureStarted(const QPointF& focal);
  // scale: since the gesture started; width: the preview's.
  Q_INVOKABLE void gestureUpdated(double scale, const QPointF& focal, double width);
  // Makes the photo; true when the page may close with it.
  Q_INVOKABLE bool save();
  Q_INVOKABLE void dispose();

 signals:
  void flagsChanged();
  // Each move of the square (a drag, a pinch, the slider).
  void squareChanged();

 private:
  void settle();
  // Tells the view what changed since the last time.
  void publish();

  QImage image_;
  bool failed_ = false;
  bool saving_ = false;
  double zoom_ = 1;
  QPointF centre_;
  double start_zoom_ = 1;
  QPointF start_centre_, start_focal_;
  QString preview_;
  QByteArray result_;
  ShowMessage show_message_;
  ChangeNotice flags_, square_;
};

}  // namespace quillon::ui
