/*
 * Keeps the state behind the in-call device picker and reaches the native side through three
 * channel calls: callDevices, saveCallDevices and setCallVolume. load() reads one JSON document
 * into devices_, preferences_ and the volume, and fields() joins the first two into rows for the
 * view. While busy_ is set, a further change is dropped, not queued. Saved choices and the applied
 * volume move only when a call succeeds. A reply that comes after dispose() is ignored; any other
 * ends in publish().
 */
#include "ui/calls/screens/call_devices_dialog_state.h"

#include <QDebug>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A missing member and one that is not a string both read as empty, so get() cannot throw on a
// malformed document.
std::string text_of(const CallDevicesDialogState::Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The words inside the name decide: "SpeakerRecordSelection" gives inputs although it starts with
// "Speaker", "HeadsetPlayoutSelection" gives outputs, and a name with neither word gives cameras.
const char* list_key_of(const std::string& selection) {
  if (selection.find("Record") != std::string::npos) return "inputs";
  if (selection.find("Playout") != std::string::npos) return "outputs";
  return "cameras";
}

// "id:name,id:name" of one device list, for the trace.
std::string listed(const CallDevicesDialogState::Json& doc, const char* key) {
  std::string out;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& d : *it) {
    if (!d.is_object()) continue;
    if (!out.empty()) out += ',';
    out += text_of(d, "id") + ":" + text_of(d, "name");
  }
  return out;
}

}  // namespace

CallDevicesDialogState::CallDevicesDialogState(uikit::UiChannel& channel, QObject* parent)
    : QObject(parent), channel_(channel) {}

void CallDevicesDialogState::set_messenger(QObject* m) {
  // An object of another type casts to null, and say() then shows nothing.
  messenger_ = qobject_cast<SnackBarMessenger*>(m);
  emit messengerChanged();
}

void CallDevicesDialogState::say(const char* english) {
  if (!messenger_) return;
  messenger_->removeCurrent();
  messenger_->show(q(ui::tr(english)));
}

// Must follow each change to state the view reads. The rows are handed over every time, but a
// signal goes out only when its notice reports a change.
void CallDevicesDialogState::publish() {
  field_model_.setRows(fields());
  if (flags_.update({loaded(), busy(), generation()})) emit flagsChanged();
  if (texts_.update({error()})) emit textsChanged();
  if (volume_told_.update({volume(), volume_percent()})) emit volumeChanged();
}

int CallDevicesDialogState::volume_percent() const { return static_cast<int>(std::lround(volume_)); }

void CallDevicesDialogState::load() {
  // busy_ is true from construction, before any request, so loading_started_ is needed to let the
  // first call through.
  if (disposed_ || (busy_ && loading_started_)) return;
  loading_started_ = true;
  busy_ = true;
  publish();
  call_method(channel_, "callDevices", {}, [this, guard = QPointer(this)](Result<uikit::Value> r) {
    // The guard comes first because disposed_ cannot be read once the object is gone.
    if (!guard || disposed_) return;
    std::optional<Json> doc;
    if (r.ok()) {
      const uikit::Value& v = r.value();
      // Null counts as an empty document: loaded, but without devices. Text that does not parse
      // gives a discarded value instead of an exception, so doc stays empty and the error branch
      // runs.
      if (v.is_null()) doc = Json::object();
      else if (v.is_string()) {
        Json parsed = Json::parse(v.as_string(), nullptr, false);
        if (parsed.is_object()) doc = std::move(parsed);
      }
    }
    if (doc) {
      devices_ = *doc;
      error_.clear();
      const auto prefs = doc->find("preferences");
      preferences_ = prefs != doc->end() && prefs->is_object() ? *prefs : Json::object();
      const auto vol = doc->find("volume");
      volume_ = vol != doc->end() && vol->is_number() ? std::clamp(vol->get<double>(), 0.0, 100.0) : 100.0;
      applied_volume_ = volume_;
      // A loaded volume of 0 leaves restore_volume_ as it was, so toggleMute() still has a level
      // above 0 to return to.
      if (volume_ > 0) restore_volume_ = volume_;
      qDebug().noquote().nospace() << "QV_CALL_UI devices outputs=" << q(listed(*doc, "outputs"))
                                   << " inputs=" << q(listed(*doc, "inputs")) << " volume=" << volume_percent();
    } else {
      // devices_ is not touched, so lists from an earlier load stay available beside the error.
      error_ = "Unable to load devices. Please try again.";
    }
    busy_ = false;
    ++generation_;
    publish();
  });
}

// True and the integer 1 turn it on; 2, 1.0 and the string "1" do not.
bool CallDevicesDialogState::speaker_mode() const {
  const auto it = preferences_.find("SpeakerMode");
  if (it == preferences_.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_number_integer() && it->get<int64_t>() == 1;
}

// The pointer leads into devices_ and is good only until the next load replaces that document.
const CallDevicesDialogState::Json* CallDevicesDialogState::list(const char* key) const {
  if (!devices_) return nullptr;
  const auto it = devices_->find(key);
  return it != devices_->end() && it->is_array() ? &*it : nullptr;
}

QVariantList CallDevicesDialogState::fields() const {
  if (!devices_) return {};
  const bool speaker = speaker_mode();
  struct Field {
    const char* key;
    const char* label;
    std::string selection;
  } const kFields[] = {
      {"microphone", "Microphone", speaker ? "SpeakerRecordSelection" : "HeadsetRecordSelection"},
      {"speaker", "Speaker", speaker ? "SpeakerPlayoutSelection" : "HeadsetPlayoutSelection"},
      {"camera", "Camera", "CameraDeviceSelection"},
  };
  QVariantList out;
  for (const auto& f : kFields) {
    const Json* devices = list(list_key_of(f.selection));
    const auto saved = preferences_.find(f.selection + "_UniqueId");
    // Kept optional so that "nothing saved" differs from an empty id; a device without an id reads
    // as empty and would otherwise match.
    const std::optional<std::string> saved_id =
        saved != preferences_.end() && saved->is_string() ? std::optional(saved->get<std::string>()) : std::nullopt;
    const std::string saved_name = text_of(preferences_, (f.selection + "_DeviceName").c_str());
    QVariantList entries;
    std::optional<std::string> by_id, by_name;
    int named = 0;
    if (devices) {
      for (const auto& d : *devices) {
        if (!d.is_object()) continue;
        const std::string id = text_of(d, "id"), name = text_of(d, "name");
        entries.push_back(QVariantMap{{"id", q(id)}, {"name", q(name)}});
        if (!by_id && saved_id && id == *saved_id) by_id = id;
        if (!saved_name.empty() && name == saved_name) {
          ++named;
          by_name = id;
        }
      }
    }
    // The saved id wins. The name is a fallback for a device whose id has changed, and counts only
    // if exactly one device has it: with two called "Speakers", named is 2 and nothing is
    // selected.
    std::optional<std::string> selected = by_id ? by_id : (named == 1 ? by_name : std::nullopt);
    out.push_back(QVariantMap{
        {"key", QString::fromLatin1(f.key)},
        {"label", q(ui::tr(f.label))},
        {"selection", q(f.selection)},
        {"devices", entries},
        {"hasSelection", selected.has_value()},
        {"selectedId", q(selected.value_or(""))},
        {"helper", selected ? QString() : q(ui::tr("Device unavailable \u2014 choose another output"))},
        // A save that failed leaves the choices as they were: the row still
        // changes, so its picker shows the saved device again.
        {"generation", generation_},
    });
  }
  return out;
}

void CallDevicesDialogState::select(const QString& selection, const QString& device_id) {
  if (busy_ || disposed_ || !devices_) return;
  const std::string name = selection.toStdString();
  const Json* devices = list(list_key_of(name));
  if (!devices) return;
  const auto device = std::find_if(devices->begin(), devices->end(), [&](const Json& d) {
    return d.is_object() && text_of(d, "id") == device_id.toStdString();
  });
  if (device == devices->end()) return;
  // The edit is made on a copy that holds the whole preference map, so unrelated members are sent
  // back unchanged. preferences_ takes the copy only on success, which leaves nothing to undo
  // after a failure.
  Json choices = preferences_;
  choices[name + "_UniqueId"] = text_of(*device, "id");
  choices[name + "_DeviceName"] = text_of(*device, "name");
  const auto index = device->find("index");
  choices[name + "_MediaIndex"] = index != device->end() && index->is_number_integer() ? index->get<int64_t>() : 0;
  busy_ = true;
  error_.clear();
  publish();
  call_method(channel_, "saveCallDevices", uikit::Value(choices.dump()),
              [this, guard = QPointer(this), choices](Result<uikit::Value> r) {
                if (!guard || disposed_) return;
                if (r.ok()) preferences_ = choices;
                else say("Unable to change the device. Your call is still connected.");
                busy_ = false;
                ++generation_;
                publish();
              });
}

void CallDevicesDialogState::dragVolume(double value) {
  if (busy_ || disposed_) return;
  // Only the shown volume moves; applied_volume_ keeps the last accepted one for setVolume() to
  // fall back on.
  volume_ = std::clamp(value, 0.0, 100.0);
  publish();
}

void CallDevicesDialogState::setVolume(double value) {
  if (busy_ || disposed_) return;
  busy_ = true;
  publish();
  call_method(channel_, "setCallVolume", uikit::Value(value), [this, guard = QPointer(this), value](Result<uikit::Value> r) {
    if (!guard || disposed_) return;
    qDebug().noquote().nospace() << "QV_CALL_UI volume_set value=" << QString::number(value, 'f', 2)
                                 << " ok=" << r.ok();
    if (r.ok()) {
      volume_ = applied_volume_ = value;
      if (value > 0) restore_volume_ = value;
    } else {
      // After a drag from 50 to 10 that is refused, this returns the slider to 50.
      volume_ = applied_volume_;
      say("Unable to change speaker volume.");
    }
    busy_ = false;
    publish();
  });
}

}  // namespace quillon::ui
