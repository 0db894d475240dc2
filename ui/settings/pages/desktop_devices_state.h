#pragma once

// The devices page's state: the native program's device lists and a working
// copy of the stored device choice (headset, speakerphone and ring devices,
// camera, maximum resolution, speaker mode), written back whole on Save.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct DesktopDevicesInputs {
  // Runs after a save reached the native program (the UI snapshot is read
  // again on next use).
  std::function<void()> saved;
  // Shows a save failure in a snack bar.
  std::function<void(const QString&)> action_error;
};

class DesktopDevicesState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool saved READ saved NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool hasDevices READ has_devices NOTIFY flagsChanged)
  Q_PROPERTY(bool speakerMode READ speaker_mode NOTIFY choicesChanged)
  // In order: {key, section, opensSection, label, value, options: [{id, name}]}
  // per selection, keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* selections READ selection_model CONSTANT)
  // {value, options: [{key, label}]}.
  Q_PROPERTY(QVariantMap resolutions READ resolutions NOTIFY choicesChanged)

 public:
  DesktopDevicesState(uikit::UiChannel& channel, DesktopDevicesInputs inputs, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  bool saved() const { return saved_; }
  QString error() const { return error_; }
  bool has_devices() const { return devices_.is_object(); }
  bool speaker_mode() const;
  QVariantList selections() const;
  KeyedListModel* selection_model() { return &selection_model_; }
  QVariantMap resolutions() const;
  const nlohmann::ordered_json& preferences() const { return preferences_; }

  // The first load; load() reads again (Refresh devices, Retry).
  Q_INVOKABLE void start();
  Q_INVOKABLE void load();
  Q_INVOKABLE void choose(const QString& key, const QString& id);
  Q_INVOKABLE void chooseResolution(const QString& key);
  Q_INVOKABLE void setSpeakerMode(bool on);
  Q_INVOKABLE void save();
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();
  // The speaker mode and the resolution choice.
  void choicesChanged();
  // After a successful save; a page that cannot close stays and shows the
  // saved line.
  void closeRequested(const QVariant& result);

 private:
  struct Shown {
    nlohmann::ordered_json list;  // the device entries, with the stand-in of a missing saved device
    std::string value;
  };
  Shown resolve(const std::string& key, const std::string& list) const;
  nlohmann::ordered_json list_of(const std::string& list) const;
  // Tells the view what changed since the last time.
  void publish();

  uikit::UiChannel& channel_;
  DesktopDevicesInputs inputs_;
  nlohmann::ordered_json devices_;  // null until a reply arrived
  nlohmann::ordered_json preferences_ = nlohmann::ordered_json::object();
  QString error_;
  bool busy_ = false;
  bool saved_ = false;
  bool started_ = false;
  bool disposed_ = false;
  KeyedListModel selection_model_{QStringLiteral("key"),
                                  {"key", "section", "opensSection", "label", "value", "options"}};
  ChangeNotice flags_, texts_, choices_;
};

}  // namespace quillon::ui
