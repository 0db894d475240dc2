#pragma once

// What the shared controls' QML asks of C++: the rules, the translation hook
// and showActionError.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ui/controls/snack_bar_messenger.h"

class QJSEngine;
class QQmlEngine;

namespace quillon::ui {



class Controls : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static Controls* instance();
  static Controls* create(QQmlEngine*, QJSEngine*);

  // The translation of English keys; the identity until the UI sets it.
  static void set_translator(std::function<QString(const QString&)> translate);
  static QString translate(const QString& key);

  Q_INVOKABLE QString tr(const QString& key) const { return translate(key); }
  Q_INVOKABLE QString initials(const QString& name) const;
  Q_INVOKABLE double avatarRadius(double radius) const;
  Q_INVOKABLE double avatarInitialsSize(double radius, double size) const;
  Q_INVOKABLE QString badgeText(qint64 count, bool showWhenZero) const;
  Q_INVOKABLE bool badgeVisible(qint64 count, bool showWhenZero) const;
  // Replaces the messenger's snack bar with the translated message.
  Q_INVOKABLE void showActionError(quillon::ui::SnackBarMessenger* messenger, const QString& message) const;
  // Gives an AccessibleAction item our accessible interface.
  Q_INVOKABLE void adoptAction(QObject* item) const;

 private:
  Controls() = default;
};

}  // namespace quillon::ui
