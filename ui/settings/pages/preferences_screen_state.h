#pragma once

// The preferences page's and the alerts-and-sounds page's states: each reads
// the app preferences once, edits its own copy and writes all eight keys
// back on Save. The theme choice is applied at once and is not part of Save.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_field_list_model.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/settings/pages/sip_account_details_state.h"

namespace quillon::ui {

class AppThemeModeController;
class AppLocaleController;

struct PreferencesInputs {
  NativeUiSnapshotRepository* repository = nullptr;
  // Either may be missing: then the appearance reads "system" and a save
  // switches no language.
  AppThemeModeController* theme = nullptr;
  AppLocaleController* locale = nullptr;
  PagePusher push;
  std::function<void(const QString&)> snack;
};

// The video quality as the preferences page shows it: "480p", "720p" or "1080p".
QString video_quality_page_form(const std::string& stored);

class PreferencesScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(bool sipLog READ sip_log NOTIFY valuesChanged)
  Q_PROPERTY(QString language READ language NOTIFY valuesChanged)
  Q_PROPERTY(QString videoQuality READ video_quality NOTIFY valuesChanged)
  Q_PROPERTY(QString appearance READ appearance NOTIFY valuesChanged)
  // The provider's policy forbids choosing: "Managed by your provider".
  Q_PROPERTY(bool appearanceManaged READ appearance_managed NOTIFY flagsChanged)
  // {value, label} per item, in order, keyed by value (a role too, with
  // label); the labels are English.
  Q_PROPERTY(quillon::ui::KeyedListModel* appearanceItems READ appearance_model CONSTANT)

 public:
  explicit PreferencesScreenState(PreferencesInputs inputs, QObject* parent = nullptr);

  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  bool sip_log() const { return sip_log_; }
  QString language() const { return QString::fromStdString(language_); }
  QString video_quality() const { return video_quality_; }
  QString appearance() const;
  bool appearance_managed() const;
  const AppPreferences& loaded() const { return loaded_; }

  QVariantList appearanceItems() const;
  KeyedListModel* appearance_model() { return &appearance_model_; }
  // {value, label} per item, in order, labels in the current UI language.
  Q_INVOKABLE QVariantList languageItems() const;

  Q_INVOKABLE void start();
  Q_INVOKABLE void setSipLog(bool on);
  Q_INVOKABLE void setLanguage(const QString& name);
  Q_INVOKABLE void selectAppearance(const QString& name);
  Q_INVOKABLE void save();
  // A row's page: devices, outlook, alerts, qos, dnd or shortcuts. After
  // the alerts page saved, the preferences are read again.
  Q_INVOKABLE void open(const QString& key);
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  // The values the page edits and the theme's choice.
  void valuesChanged();
  void closeRequested(const QVariant& result);

 private:
  // Tells the view what changed since the last time.
  void publish();
  void load(bool keep_edits);

  PreferencesInputs inputs_;
  bool loading_ = true;
  bool saving_ = false;
  bool disposed_ = false;
  bool started_ = false;
  AppPreferences loaded_;
  bool sip_log_ = false;
  bool show_full_screen_ = false;
  std::string language_ = "English";
  QString video_quality_ = QStringLiteral("720p");
  KeyedFieldListModel appearance_model_{QStringLiteral("value"), {QStringLiteral("value"), QStringLiteral("label")}};
  ChangeNotice flags_, values_;
};

class AlertsAndSoundsScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool incomingCallSounds READ incoming NOTIFY changed)
  Q_PROPERTY(bool messageSounds READ messages NOTIFY changed)
  Q_PROPERTY(bool callWaitingSounds READ waiting NOTIFY changed)

 public:
  explicit AlertsAndSoundsScreenState(PreferencesInputs inputs, QObject* parent = nullptr);

  bool loading() const { return loading_; }
  bool incoming() const { return sounds_.incoming_call_sounds; }
  bool messages() const { return sounds_.message_sounds; }
  bool waiting() const { return sounds_.call_waiting_sounds; }

  Q_INVOKABLE void start();
  // key: incomingCallSounds, messageSounds or callWaitingSounds.
  Q_INVOKABLE void set(const QString& key, bool on);
  Q_INVOKABLE void save();
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();
  void closeRequested(const QVariant& result);

 private:
  PreferencesInputs inputs_;
  bool loading_ = true;
  bool disposed_ = false;
  bool started_ = false;
  AppPreferences loaded_;
  AppPreferences sounds_;  // only the three sounds are the page's
};

}  // namespace quillon::ui
