/*
 * Hands the current localisations to QML. Nothing is cached here: text and tag are read from
 * current_localizations() on each call, and a locale change reaches bindings through
 * revisionChanged.
 */
#include "ui/l10n/l10n_qml.h"

#include <QQmlEngine>

#include "ui/l10n/app_locale_controller.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

QString L10nQml::language_tag() const { return QString::fromStdString(current_localizations().locale().tag()); }

QString L10nQml::tr(const QString& english, const QVariantMap& args) const {
  TrArgs values;
  // QVariant::toString turns each value into text, so the number 5 fills its placeholder as "5".
  for (auto it = args.begin(); it != args.end(); ++it) values[it.key().toStdString()] = it.value().toString().toStdString();
  return QString::fromStdString(current_localizations().text(english.toStdString(), values));
}

void L10nQml::follow(AppLocaleController& controller) {
  connect(&controller, &AppLocaleController::localeChanged, this, &L10nQml::bump);
}

void L10nQml::bump() {
  ++revision_;
  emit revisionChanged();
}

L10nQml& l10n_qml() {
  static L10nQml* instance = new L10nQml();  // lives as long as the process, like the QML engines using it
  return *instance;
}

void register_l10n_qml() {
  static bool done = false;
  // A repeated call must not register the singleton twice.
  if (done) return;
  done = true;
  // Keeps the QML engine from deleting the shared instance.
  QQmlEngine::setObjectOwnership(&l10n_qml(), QQmlEngine::CppOwnership);
  qmlRegisterSingletonInstance("Quillon.L10n", 1, 0, "L10n", &l10n_qml());
}

}  // namespace quillon::ui
