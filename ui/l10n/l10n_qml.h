#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quillon::ui {

class AppLocaleController;

// The QML face of the translations: `L10n.tr("Retry")` in module
// "Quillon.L10n" 1.0. `revision` grows on every language change, so a
// binding that reads it is evaluated again.
class L10nQml : public QObject {
  Q_OBJECT
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
  Q_PROPERTY(QString languageTag READ language_tag NOTIFY revisionChanged)

 public:
  explicit L10nQml(QObject* parent = nullptr) : QObject(parent) {}

  int revision() const { return revision_; }
  QString language_tag() const;

  Q_INVOKABLE QString tr(const QString& english, const QVariantMap& args = {}) const;

  // Follows the controller's changes.
  void follow(AppLocaleController& controller);
  void bump();

 signals:
  void revisionChanged();

 private:
  int revision_ = 0;
};

// The process's instance.
L10nQml& l10n_qml();
// Registers `L10n` (the instance above) in "Quillon.L10n" 1.0.
void register_l10n_qml();

}  // namespace quillon::ui
