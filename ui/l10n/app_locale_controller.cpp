#include "ui/l10n/app_locale_controller.h"

#include <QPointer>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

AppLocaleController::AppLocaleController(QObject* parent) : QObject(parent) { set_current_locale(std::nullopt); }

void AppLocaleController::select(const std::string& stored) {
  ++generation_;
  apply(stored);
}

void AppLocaleController::apply(const std::string& stored) {
  if (disposed_) return;
  const std::string name = language_preference(stored);
  std::optional<Locale> locale;
  if (name != "System") locale = locale_from_tag(tag_of_language(name));
  if (locale == locale_) return;
  locale_ = locale;
  set_current_locale(locale_);
  emit localeChanged();
}

void AppLocaleController::load(const PreferencesLoader& loader) {
  const uint64_t generation = ++generation_;
  QPointer<AppLocaleController> self(this);
  loader([self, generation](const Outcome<AppPreferences>& outcome) {
    if (!self || !outcome.ok() || self->generation_ != generation) return;
    self->select(outcome.value().language);
  });
}

void AppLocaleController::dispose() {
  ++generation_;
  disposed_ = true;
}

}  // namespace quillon::ui
