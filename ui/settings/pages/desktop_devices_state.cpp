/*
 * Holds the device lists reported by the platform and the user's choices as JSON, and turns them
 * into rows and options for the view. A load fills the lists, edits change only preferences_, and
 * nothing reaches the platform until save() sends it whole. While a load or save runs, busy_ turns
 * away edits and further calls. Each accepted step ends in publish(), which derives the shown
 * values again, so a saved device that is unplugged or renumbered is matched anew against the
 * current lists.
 */
#include "ui/settings/pages/desktop_devices_state.h"

#include <QPointer>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/platform/channel_call.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// The key is a prefix: the choice is stored under it with _UniqueId, _DeviceName and _MediaIndex
// added. The list names the array of devices_ to choose from.
struct Selection {
  const char* key;
  const char* section;
  const char* label;
  const char* list;
};
// Rows of one section must stay adjacent, because selections() opens a section wherever the name
// differs from the row before.
constexpr std::array<Selection, 6> kSelections{{
    {"HeadsetPlayoutSelection", "Headset mode", "Speaker", "outputs"},
    {"HeadsetRecordSelection", "Headset mode", "Microphone", "inputs"},
    {"SpeakerPlayoutSelection", "Speakerphone mode", "Speaker", "outputs"},
    {"SpeakerRecordSelection", "Speakerphone mode", "Microphone", "inputs"},
    {"OnRingPlayoutSelection", "Other devices", "Ring on", "outputs"},
    {"CameraDeviceSelection", "Other devices", "Camera", "cameras"},
}};

// Saved quality names and the resolution keys under which a device list may offer the same size.
constexpr std::array<std::pair<const char*, const char*>, 3> kQualities{
    {{"VGA", "640x480"}, {"HD720", "1280x720"}, {"HD1080", "1920x1080"}}};

constexpr char kLoadFailed[] = "Unable to load devices. Please try again.";
constexpr char kSaveFailed[] = "Unable to save devices. Please try again.";

// A text member; anything else reads as empty.
std::string text_of(const Json& object, const std::string& key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells a missing member from an empty text, which text_of() reads alike.
bool has_text(const Json& object, const std::string& key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

DesktopDevicesState::DesktopDevicesState(uikit::UiChannel& channel, DesktopDevicesInputs inputs, QObject* parent)
    : QObject(parent), channel_(channel), inputs_(std::move(inputs)) {}

// Only the integer 1 means on; a JSON true or the text "1" reads as off.
bool DesktopDevicesState::speaker_mode() const {
  const auto it = preferences_.find("SpeakerMode");
  return it != preferences_.end() && it->is_number_integer() && it->get<int64_t>() == 1;
}

// Returns a filtered copy. A missing or malformed list becomes an empty array, so callers can loop
// without checks.
Json DesktopDevicesState::list_of(const std::string& list) const {
  Json out = Json::array();
  if (!devices_.is_object()) return out;
  const auto it = devices_.find(list);
  if (it == devices_.end() || !it->is_array()) return out;
  for (const Json& entry : *it)
    if (entry.is_object()) out.push_back(entry);
  return out;
}

// Matches the saved choice by id, then by name, then, if no id was saved, to the entry with an
// empty id. For example, a saved id "x1" named "USB" that now appears as "x2" with the same name
// resolves to "x2".
DesktopDevicesState::Shown DesktopDevicesState::resolve(const std::string& key, const std::string& list) const {
  Shown shown{list_of(list), {}};
  const std::string id = text_of(preferences_, key + "_UniqueId");
  const std::string name = text_of(preferences_, key + "_DeviceName");
  const Json* chosen = nullptr;
  // An empty id with a name is a device known by name only.
  if (!(id.empty() && !name.empty())) {
    for (const Json& device : shown.list)
      if (!chosen && text_of(device, "id") == id) chosen = &device;
  }
  if (!chosen && !name.empty()) {
    const Json* match = nullptr;
    int matches = 0;
    for (const Json& device : shown.list) {
      if (text_of(device, "name") != name) continue;
      match = &device;
      ++matches;
    }
    // Two devices with the same name can't be told apart, so the name counts only when exactly one
    // device has it.
    if (matches == 1) chosen = match;
  }
  // Only for a choice without an id. A saved id that matches nothing is kept and listed as
  // unavailable below instead of silently turning into the default.
  if (!chosen && id.empty()) {
    for (const Json& device : shown.list)
      if (!chosen && text_of(device, "id").empty()) chosen = &device;
  }
  shown.value = chosen ? text_of(*chosen, "id") : id;
  if (!chosen && !id.empty()) {
    // Appending may move the elements that chosen points into, so it happens only when nothing was
    // chosen and after the value is set.
    shown.list.push_back(
        Json{{"id", id}, {"name", (name.empty() ? std::string("Saved device") : name) + " (unavailable — using default)"}});
  }
  return shown;
}

QVariantList DesktopDevicesState::selections() const {
  QVariantList out;
  if (!has_devices()) return out;
  const char* section = nullptr;
  for (const Selection& selection : kSelections) {
    const Shown shown = resolve(selection.key, selection.list);
    QVariantList options;
    for (const Json& device : shown.list)
      options.push_back(QVariantMap{{"id", q(text_of(device, "id"))}, {"name", q(text_of(device, "name"))}});
    // With the table above, opensSection is true for the first, third and fifth rows.
    out.push_back(QVariantMap{{"key", selection.key},
                              {"section", selection.section},
                              {"opensSection", !section || std::string_view(section) != selection.section},
                              {"label", selection.label},
                              {"value", q(shown.value)},
                              {"options", options}});
    section = selection.section;
  }
  return out;
}

QVariantMap DesktopDevicesState::resolutions() const {
  if (!has_devices()) return {};
  const Json cameras = list_of("cameras");
  const std::string saved_camera = text_of(preferences_, "CameraDeviceSelection_UniqueId");
  const Json* camera = nullptr;
  for (const Json& entry : cameras) {
    const std::string id = text_of(entry, "id");
    // Without a saved camera the first one with a real id stands in; a saved id has to match
    // exactly.
    if (!camera && (saved_camera.empty() ? !id.empty() : id == saved_camera)) camera = &entry;
  }
  std::vector<std::pair<std::string, std::string>> choices;
  auto take = [&choices](const Json& object) {
    if (!object.is_object()) return;
    // The ordered JSON type keeps the platform's order of options. A label that isn't text is
    // replaced by its key.
    for (const auto& [key, label] : object.items()) choices.emplace_back(key, label.is_string() ? label.get<std::string>() : key);
  };
  if (camera && camera->contains("resolutions")) take(camera->at("resolutions"));
  // The camera's own resolutions win; the shared list serves only when they are missing or empty.
  if (choices.empty() && devices_.contains("qualities")) take(devices_.at("qualities"));
  const std::string current = has_text(preferences_, "videoQuality") ? text_of(preferences_, "videoQuality") : "HD720";
  auto find = [&choices](const std::string& key) {
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i].first == key) return int(i);
    return -1;
  };
  // A named quality stands for its resolution, under its own name.
  for (const auto& [quality, resolution] : kQualities) {
    if (current != quality) continue;
    const int at = find(resolution);
    if (at < 0) continue;
    // Copied before the erase, which would leave a reference dangling. With "HD720" saved, the
    // "1280x720" entry is removed and its label comes back at the end under the key "HD720",
    // unless that key is already listed.
    const std::string label = choices[size_t(at)].second;
    choices.erase(choices.begin() + at);
    if (find(current) < 0) choices.emplace_back(current, label);
  }
  // Keeps the current value among the options even if the camera doesn't offer it: "HD1080"
  // without a "1920x1080" entry is shown as "HD1080 (saved maximum)".
  if (find(current) < 0) choices.emplace_back(current, current + " (saved maximum)");
  QVariantList options;
  for (const auto& [key, label] : choices) options.push_back(QVariantMap{{"key", q(key)}, {"label", q(label)}});
  return {{"value", q(current)}, {"options", options}};
}

// Call after each change to the state. The grouped signals go out only when their update() returns
// true, while the rows are set and changed() is emitted each time.
void DesktopDevicesState::publish() {
  selection_model_.setRows(selections());
  if (flags_.update({busy(), saved(), has_devices()})) emit flagsChanged();
  if (texts_.update({error()})) emit textsChanged();
  if (choices_.update({speaker_mode(), resolutions()})) emit choicesChanged();
  emit changed();
}

// Only the first call loads; a later refresh goes through load().
void DesktopDevicesState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  load();
}

void DesktopDevicesState::load() {
  if (disposed_ || busy_) return;
  busy_ = true;
  publish();
  // The reply may arrive after this object is deleted or disposed, so the callback checks both
  // before touching anything.
  call_method(channel_, "desktopDevices", {}, [guard = QPointer(this)](Result<uikit::Value> reply) {
    if (!guard || guard->disposed_) return;
    Json devices;
    if (reply.ok() && (reply.value().is_null() || reply.value().is_string())) {
      const std::string text = reply.value().is_null() ? std::string("{}") : reply.value().as_string();
      // Parsing without exceptions gives a discarded value for bad text. That isn't an object, so
      // it ends in the same error branch as a failed call, and the lists from an earlier load
      // stay.
      devices = Json::parse(text, nullptr, false);
    }
    if (devices.is_object()) {
      guard->devices_ = std::move(devices);
      guard->error_.clear();
      // A refresh renews the lists and keeps the choices not yet saved.
      if (guard->preferences_.empty()) {
        const auto it = guard->devices_.find("preferences");
        if (it != guard->devices_.end() && it->is_object()) guard->preferences_ = *it;
      }
    } else {
      guard->error_ = QString::fromLatin1(kLoadFailed);
    }
    guard->busy_ = false;
    guard->publish();
  });
}

// Accepts only an id from the list as resolve() shows it; an unknown key or id changes nothing and
// publishes nothing.
void DesktopDevicesState::choose(const QString& key, const QString& id) {
  if (disposed_ || busy_) return;
  for (const Selection& selection : kSelections) {
    if (key != QLatin1String(selection.key)) continue;
    const Shown shown = resolve(selection.key, selection.list);
    for (const Json& device : shown.list) {
      if (q(text_of(device, "id")) != id) continue;
      const std::string base = selection.key;
      // The three members describe one device and are written together, as resolve() falls back on
      // the name when the id is no longer found.
      preferences_[base + "_UniqueId"] = text_of(device, "id");
      preferences_[base + "_DeviceName"] = text_of(device, "name");
      const auto index = device.find("index");
      preferences_[base + "_MediaIndex"] =
          index != device.end() && index->is_number_integer() ? index->get<int64_t>() : int64_t{0};
      saved_ = false;
      return publish();
    }
  }
}

void DesktopDevicesState::chooseResolution(const QString& key) {
  if (disposed_ || busy_ || key.isEmpty()) return;
  preferences_["videoQuality"] = key.toStdString();
  saved_ = false;
  publish();
}

void DesktopDevicesState::setSpeakerMode(bool on) {
  if (disposed_ || busy_) return;
  // Stored as an integer because speaker_mode() doesn't accept a boolean.
  preferences_["SpeakerMode"] = on ? 1 : 0;
  saved_ = false;
  publish();
}

// Sends all of preferences_, including members this form never edits, so they survive the round
// trip.
void DesktopDevicesState::save() {
  if (disposed_ || busy_ || !has_devices()) return;
  busy_ = true;
  saved_ = false;
  publish();
  call_method(channel_, "saveDesktopDevices", uikit::Value(preferences_.dump()),
              [guard = QPointer(this)](Result<uikit::Value> reply) {
                if (!guard || guard->disposed_) return;
                if (reply.ok()) {
                  if (guard->inputs_.saved) guard->inputs_.saved();
                  // The saved callback may delete or dispose this object, so the guard is checked
                  // again.
                  if (!guard || guard->disposed_) return;
                  guard->saved_ = true;
                  guard->busy_ = false;
                  guard->publish();
                  // Emitted last, once the state is settled, since a receiver may close and
                  // destroy the form.
                  emit guard->closeRequested(true);
                  return;
                }
                const std::string message = reply.error().kind == AppError::Kind::kPlatform
                                                ? userFacingError(reply.error(), kSaveFailed)
                                                : std::string(kSaveFailed);
                // The choices stay in preferences_, so the user can save again. The message goes
                // to action_error, not error_, which belongs to loading.
                guard->busy_ = false;
                guard->publish();
                if (guard->inputs_.action_error) guard->inputs_.action_error(q(message));
              });
}

}  // namespace quillon::ui
