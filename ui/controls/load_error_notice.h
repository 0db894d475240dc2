#pragma once

// When LoadErrorStatus raises its snack bar: once per error episode, after
// the frame, only on the current page and with a messenger at hand.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "ui/controls/snack_bar_messenger.h"

namespace quillon::ui {

class LoadErrorNotice : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString error READ error WRITE set_error NOTIFY inputsChanged)
  Q_PROPERTY(bool show READ show WRITE set_show NOTIFY inputsChanged)
  Q_PROPERTY(bool pageCurrent READ page_current WRITE set_page_current NOTIFY inputsChanged)
  Q_PROPERTY(quillon::ui::SnackBarMessenger* messenger READ messenger WRITE set_messenger NOTIFY inputsChanged)
  Q_PROPERTY(bool visible READ visible NOTIFY inputsChanged)

 public:
  explicit LoadErrorNotice(QObject* parent = nullptr) : QObject(parent) {}

  QString error() const { return error_; }
  bool show() const { return show_; }
  bool page_current() const { return page_current_; }
  SnackBarMessenger* messenger() const { return messenger_; }
  bool visible() const { return !error_.isEmpty() && show_; }

  void set_error(const QString& error);
  void set_show(bool show);
  void set_page_current(bool current);
  void set_messenger(SnackBarMessenger* messenger);

 signals:
  void inputsChanged();

 private:
  // What each rebuild does.
  void evaluate();

  QString error_;
  bool show_ = false;
  bool page_current_ = true;
  QPointer<SnackBarMessenger> messenger_;
  bool shown_ = false;
  bool scheduled_ = false;
};

}  // namespace quillon::ui
