/*
 * Drives two settings pages that each read the preferences record, edit a few of its fields and
 * write the whole record back. loaded_ holds the record as last read; save() copies it and lays
 * the edited fields over the copy, so the others return unchanged. A successful save asks for the
 * page to close with true, and when the alerts page closes that way the preferences page reads
 * again. Reply callbacks do nothing once their page is destroyed or disposed.
 */
#include "ui/settings/pages/preferences_screen_state.h"

#include <QPointer>

#include "ui/l10n/app_locale_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale.h"
#include "ui/settings/pages/settings_page_url.h"
#include "ui/theme/app_theme_mode_controller.h"

namespace quillon::ui {

// For display only: both spellings of 480 and 1080 are accepted, and anything else, such as "VGA"
// or an empty string, shows as "720p".
QString video_quality_page_form(const std::string& stored) {
  if (stored == "SD480" || stored == "480p") return QStringLiteral("480p");
  if (stored == "HD1080" || stored == "1080p") return QStringLiteral("1080p");
  return QStringLiteral("720p");
}

PreferencesScreenState::PreferencesScreenState(PreferencesInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  // The list of choices and the managed flag depend on the theme's policy, so a theme change has
  // to rebuild the rows as well as the values.
  if (inputs_.theme) connect(inputs_.theme, &AppThemeModeController::changed, this, &PreferencesScreenState::publish);
  appearance_model_.setRows(appearanceItems());
}

void PreferencesScreenState::publish() {
  appearance_model_.setRows(appearanceItems());
  if (flags_.update({loading(), saving(), appearance_managed()})) emit flagsChanged();
  if (values_.update({sip_log(), language(), video_quality(), appearance()})) emit valuesChanged();
  emit changed();
}

QString PreferencesScreenState::appearance() const {
  return inputs_.theme ? inputs_.theme->preference_text() : QStringLiteral("system");
}

bool PreferencesScreenState::appearance_managed() const {
  // Without a policy the user is free to choose; a policy locks the choice only when it allows no
  // override.
  return inputs_.theme && inputs_.theme->has_policy() && !inputs_.theme->override_allowed();
}

QVariantList PreferencesScreenState::appearanceItems() const {
  QVariantList out;
  auto item = [&](const char* value, const char* label) {
    out.push_back(QVariantMap{{"value", value}, {"label", label}});
  };
  // The portal's default is offered only where a policy supplies one and the user may still depart
  // from it. A locked policy therefore leaves the three plain choices.
  if (inputs_.theme && inputs_.theme->has_policy() && inputs_.theme->override_allowed()) item("portal", "Use portal default");
  item("system", "System");
  item("light", "Light");
  item("dark", "Dark");
  return out;
}

QVariantList PreferencesScreenState::languageItems() const {
  QVariantList out{QVariantMap{{"value", "System"}, {"label", QString::fromStdString(ui::tr("Device language"))}}};
  for (const LanguageRow& row : language_table()) {
    // Without the resource tables the lookup gives the key back: show the name then.
    const std::string key = std::string("AppResources.") + row.name;
    std::string label = current_localizations().resource(key);
    if (label == key) label = row.name;
    out.push_back(QVariantMap{{"value", row.name}, {"label", QString::fromStdString(label)}});
  }
  return out;
}

void PreferencesScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  load(false);
}

// With keep_edits the fresh record replaces loaded_, but the page's log switch, full-screen value
// and language stay. The next save then carries the newly read sounds together with the user's
// unsaved edits.
void PreferencesScreenState::load(bool keep_edits) {
  if (!inputs_.repository) return;
  inputs_.repository->load_preferences([guard = QPointer(this), keep_edits](const Outcome<AppPreferences>& read) {
    // A failed read leaves the page loading, with Save disabled.
    if (!guard || guard->disposed_ || !read.ok()) return;
    guard->loaded_ = read.value();
    if (!keep_edits) {
      guard->sip_log_ = read.value().sip_log;
      guard->show_full_screen_ = read.value().show_full_screen;
      // The stored value may be a tag: "de" becomes "German", the form the page compares and
      // saves.
      guard->language_ = language_preference(read.value().language);
    }
    guard->video_quality_ = video_quality_page_form(read.value().video_quality);
    guard->loading_ = false;
    guard->publish();
  });
}

void PreferencesScreenState::setSipLog(bool on) {
  if (disposed_ || sip_log_ == on) return;
  sip_log_ = on;
  publish();
}

void PreferencesScreenState::setLanguage(const QString& name) {
  // Converted before the comparison, so another spelling of the current language does not count as
  // a change.
  const std::string value = language_preference(name.toStdString());
  if (disposed_ || value == language_) return;
  language_ = value;
  publish();
}

void PreferencesScreenState::selectAppearance(const QString& name) {
  if (disposed_ || !inputs_.theme || appearance_managed()) return;
  // Goes straight to the theme controller and is no part of save(); its changed signal brings the
  // page up to date.
  inputs_.theme->selectByName(name);
}

void PreferencesScreenState::save() {
  // Until the first read succeeds loaded_ holds only defaults, and saving it would overwrite the
  // stored record with them.
  if (disposed_ || loading_ || saving_ || !inputs_.repository) return;
  saving_ = true;
  publish();
  AppPreferences record = loaded_;
  record.sip_log = sip_log_;
  record.show_full_screen = show_full_screen_;
  record.language = language_;
  // The video quality is not edited here: it goes back as it was read, so
  // that the devices page's "VGA" or "1280x720" survives this page's save.
  inputs_.repository->save_preferences(record, [guard = QPointer(this), language = language_](const Outcome<Done>& saved) {
    if (!guard || guard->disposed_) return;
    if (!saved.ok()) {
      // Lets the user try again; the edited values are left as they are.
      guard->saving_ = false;
      guard->publish();
      if (guard->inputs_.snack) guard->inputs_.snack(QString::fromStdString(ui::tr("Unable to save preferences")));
      return;
    }
    // The UI language changes only once the save has succeeded. saving_ stays true, so another
    // save() before the page closes does nothing.
    if (guard->inputs_.locale) guard->inputs_.locale->select(language);
    emit guard->closeRequested(true);
  });
}

void PreferencesScreenState::open(const QString& key) {
  if (disposed_ || !inputs_.push) return;
  struct Row {
    const char* key;
    const char* route;
    const char* page;
    const char* placeholder;  // the page a later build brings, and its heading
    const char* heading;
  };
  static constexpr Row kRows[] = {
      {"devices", "/desktop-devices", "DesktopDevicesScreen", nullptr, nullptr},
      {"outlook", "/outlook-integration", "OutlookIntegrationScreen", nullptr, nullptr},
      {"alerts", "/alerts-and-sounds", "AlertsAndSoundsScreen", nullptr, nullptr},
      {"qos", "/qos-settings", "QosSettingsScreen", nullptr, nullptr},
      {"dnd", "/call-handling", "CallHandlingScreen", nullptr, nullptr},
      {"shortcuts", "/shortcut-keys", "ShortcutKeysScreen", nullptr, nullptr},
  };
  // An unknown key matches no row, and nothing is pushed.
  for (const Row& row : kRows) {
    if (key != QLatin1String(row.key)) continue;
    QVariantMap properties{{"qml", settings_page_url(row.page)}};
    if (row.placeholder) {
      properties.insert("title", row.placeholder);
      properties.insert("heading", row.heading);
    }
    // Do not disturb is the device-wide form, account 0.
    if (key == QLatin1String("dnd")) {
      // The explicit type matters: a plain 0 would be stored in the QVariant as an int.
      properties.insert("accountId", QVariant::fromValue<qint64>(0));
      properties.insert("autoAnswer", false);
    }
    // The alerts page writes all eight keys too: read them again when it
    // saved, keeping this page's own edits.
    const bool reload = key == QLatin1String("alerts");
    inputs_.push(QString::fromLatin1(row.route), properties, [guard = QPointer(this), reload](QVariant result) {
      // Only the alerts row reloads, and only on a true result; closing that page without saving
      // gives no reason to read.
      if (reload && guard && !guard->disposed_ && result.toBool()) guard->load(true);
    });
    return;
  }
}

AlertsAndSoundsScreenState::AlertsAndSoundsScreenState(PreferencesInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

void AlertsAndSoundsScreenState::start() {
  if (started_ || disposed_ || !inputs_.repository) return;
  started_ = true;
  inputs_.repository->load_preferences([guard = QPointer(this)](const Outcome<AppPreferences>& read) {
    // After a failed read loading_ stays true, which also keeps set() and save() from acting.
    if (!guard || guard->disposed_ || !read.ok()) return;
    guard->loaded_ = read.value();
    // A second copy to edit, while loaded_ stays as read for save() to start from.
    guard->sounds_ = read.value();
    guard->loading_ = false;
    emit guard->changed();
  });
}

void AlertsAndSoundsScreenState::set(const QString& key, bool on) {
  // A switch set before the read finished would be overwritten by its answer.
  if (disposed_ || loading_) return;
  if (key == "incomingCallSounds") {
    sounds_.incoming_call_sounds = on;
  } else if (key == "messageSounds") {
    sounds_.message_sounds = on;
  } else if (key == "callWaitingSounds") {
    sounds_.call_waiting_sounds = on;
  } else {
    // An unknown key changes nothing, so no signal is sent.
    return;
  }
  emit changed();
}

void AlertsAndSoundsScreenState::save() {
  if (disposed_ || loading_ || !inputs_.repository) return;
  // Starting from the record as read keeps the five fields this page does not own.
  AppPreferences record = loaded_;
  record.incoming_call_sounds = sounds_.incoming_call_sounds;
  record.message_sounds = sounds_.message_sounds;
  record.call_waiting_sounds = sounds_.call_waiting_sounds;
  inputs_.repository->save_preferences(record, [guard = QPointer(this)](const Outcome<Done>& saved) {
    if (!guard || guard->disposed_) return;
    if (saved.ok()) return emit guard->closeRequested(true);
    if (guard->inputs_.snack) guard->inputs_.snack(QString::fromStdString(ui::tr("Unable to save alert settings")));
  });
}

}  // namespace quillon::ui
