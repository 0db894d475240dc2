#pragma once

// One snack bar at a time for a page or a dialog; the page's QML shows it.

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quillon::ui {

class SnackBarMessenger : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool showing READ showing NOTIFY changed)
  Q_PROPERTY(int shownCount READ shown_count NOTIFY changed)

 public:
  explicit SnackBarMessenger(QObject* parent = nullptr);

  QString text() const { return text_; }
  bool showing() const { return showing_; }
  int shown_count() const { return shown_count_; }

  // A transient snack bar: it hides by itself after the display time.
  Q_INVOKABLE void show(const QString& text);
  Q_INVOKABLE void removeCurrent();

  static void set_display_ms(int ms);

 signals:
  void changed();

 private:
  QTimer hide_timer_;
  QString text_;
  bool showing_ = false;
  int shown_count_ = 0;
};

}  // namespace quillon::ui
