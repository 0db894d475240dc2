#pragma once

// The in-call devices dialog: the microphone, speaker and camera choices
// and the playout volume, each change sent to the native side at once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ui/controls/snack_bar_messenger.h"
#include "uikit/channel.h"

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

class CallDevicesDialogState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
  Q_PROPERTY(int volumePercent READ volume_percent NOTIFY volumeChanged)
  Q_PROPERTY(int generation READ generation NOTIFY flagsChanged)
  // key, label, selection, devices [{id, name}], selectedId (empty when
  // none), helper (translated; empty when a device is selected), and the
  // generation they were read in; keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* fields READ field_model CONSTANT)
  // The dialog's own message bars; the view sets its scope's messenger.
  Q_PROPERTY(QObject* messenger READ messenger WRITE set_messenger NOTIFY messengerChanged)

 public:
  using Json = nlohmann::ordered_json;

  explicit CallDevicesDialogState(uikit::UiChannel& channel, QObject* parent = nullptr);

  bool loaded() const { return devices_.has_value(); }
  QString error() const { return QString::fromStdString(error_); }
  bool busy() const { return busy_; }
  double volume() const { return volume_; }
  int volume_percent() const;
  int generation() const { return generation_; }
  QVariantList fields() const;
  KeyedListModel* field_model() { return &field_model_; }
  QObject* messenger() const { return messenger_; }
  void set_messenger(QObject* m);
  const Json& preferences() const { return preferences_; }
  double restore_volume() const { return restore_volume_; }

  // Reads the device document; also the error state's "Retry".
  Q_INVOKABLE void load();
  // Saves one choice: the device of that id in the selection's list.
  Q_INVOKABLE void select(const QString& selection, const QString& device_id);
  Q_INVOKABLE void setVolume(double value);
  // The slider moves: the shown volume follows; release sends it.
  Q_INVOKABLE void dragVolume(double value);
  Q_INVOKABLE void releaseVolume() { setVolume(volume_); }
  Q_INVOKABLE void toggleMute() { setVolume(volume_ != 0 ? 0 : restore_volume_); }
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void flagsChanged();
  void textsChanged();
  void volumeChanged();
  void messengerChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();
  bool speaker_mode() const;
  const Json* list(const char* key) const;
  void say(const char* english);

  uikit::UiChannel& channel_;
  QPointer<SnackBarMessenger> messenger_;
  std::optional<Json> devices_;
  Json preferences_ = Json::object();
  bool busy_ = true;
  bool loading_started_ = false;
  bool disposed_ = false;
  std::string error_;
  double volume_ = 100, applied_volume_ = 100, restore_volume_ = 100;
  int generation_ = 0;
  KeyedListModel field_model_{
      QStringLiteral("key"),
      {"key", "label", "selection", "devices", "hasSelection", "selectedId", "helper", "generation"}};
  ChangeNotice flags_, texts_, volume_told_;
};

}  // namespace quillon::ui
