#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/domain/ui_snapshot.h"
#include "ui/l10n/locale.h"
#include "ui/platform/async.h"

namespace quillon::ui {

// The selected language of the UI. Every change also becomes the current
// localisations (current_localizations()). GUI thread only.
class AppLocaleController : public QObject {
  Q_OBJECT

 public:
  // How the preferences are read: NativeUiSnapshotRepository::load_preferences.
  using PreferencesLoader = std::function<void(Callback<AppPreferences>)>;

  explicit AppLocaleController(QObject* parent = nullptr);

  // None: the system language.
  const std::optional<Locale>& locale() const { return locale_; }

  // A stored value: a preference name, "System" or a tag.
  void select(const std::string& stored);
  // Reads the preferences and selects their language, unless a later select
  // or load came first. Failures are ignored.
  void load(const PreferencesLoader& loader);
  void dispose();

 signals:
  void localeChanged();

 private:
  void apply(const std::string& stored);

  std::optional<Locale> locale_;
  uint64_t generation_ = 0;
  bool disposed_ = false;
};

}  // namespace quillon::ui
