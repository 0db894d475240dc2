/*
 * Reads four byte values as JSON over the SIP command path, keeps them as editable text and sends
 * them back in one command. One table of keys drives the rows, the read, the edits and the save,
 * and the text and error lists run parallel to it by index. Loads, edits and failed checks or
 * saves end in publish, which refreshes the row model before it signals. Replies are dropped once
 * the object is gone or disposed.
 */
#include "ui/settings/pages/qos_settings_state.h"

#include <QPointer>

#include <array>
#include <optional>

namespace quillon::ui {
namespace {

struct Field {
  const char* key;
  const char* label;
};
// The position here is also the index into texts_ and field_errors_, so a new row needs longer
// defaults in both lists and in the reset after a load.
constexpr std::array<Field, 4> kFields{{{"audioRtp", "Audio RTP TOS byte"},
                                        {"videoRtp", "Video RTP TOS byte"},
                                        {"rtcp", "RTCP TOS byte"},
                                        {"sipIpv6", "SIP IPv6 traffic class byte"}}};

// A whole number from 0 to 255, written with digits only.
std::optional<int> byte_of(const QString& text) {
  // The length limit also keeps toInt far from overflow: "007" gives 7, while "0184" is refused
  // although its value would fit.
  if (text.isEmpty() || text.size() > 3) return std::nullopt;
  for (QChar c : text)
    if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
  const int value = text.toInt();
  if (value > 255) return std::nullopt;
  return value;
}

}  // namespace

QosSettingsState::QosSettingsState(SipSimpleService& service, QObject* parent) : QObject(parent), service_(service) {
  field_model_.setRows(fields());
}

void QosSettingsState::publish() {
  field_model_.setRows(fields());
  if (flags_.update({loading(), saving(), loaded()})) emit flagsChanged();
  if (texts_notice_.update({error()})) emit textsChanged();
  emit changed();
}

QVariantList QosSettingsState::fields() const {
  QVariantList out;
  for (size_t i = 0; i < kFields.size(); ++i) {
    out.push_back(QVariantMap{{"key", kFields[i].key},
                              {"label", kFields[i].label},
                              {"text", texts_[int(i)]},
                              {"error", field_errors_[int(i)]}});
  }
  return out;
}

void QosSettingsState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  load();
}

void QosSettingsState::load() {
  if (disposed_) return;
  service_.command({{"op", "qosSettings"}}, [guard = QPointer(this)](Result<nlohmann::json> reply) {
    if (!guard || guard->disposed_) return;
    QStringList values;
    bool valid = reply.ok() && reply.value().is_object();
    for (size_t i = 0; valid && i < kFields.size(); ++i) {
      const auto it = reply.value().find(kFields[i].key);
      // An integer only: a text such as "46" is no value.
      valid = it != reply.value().end() && it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() <= 255;
      // Gathered aside first: if the third key holds 256, the whole reply is refused and texts_
      // keeps what it had.
      if (valid) values.push_back(QString::number(it->get<int64_t>()));
    }
    guard->loading_ = false;
    if (!valid) {
      guard->error_ = QStringLiteral("Unable to load QoS settings");
    } else {
      guard->texts_ = values;
      guard->field_errors_ = QStringList{"", "", "", ""};
      guard->loaded_ = true;
      guard->error_.clear();
    }
    guard->publish();
  });
}

void QosSettingsState::setText(const QString& key, const QString& text) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (key != QLatin1String(kFields[i].key) || texts_[int(i)] == text) continue;
    texts_[int(i)] = text;
    publish();
  }
}

void QosSettingsState::save() {
  // Until a load has succeeded the texts are not values read from the service, so they must not be
  // sent.
  if (disposed_ || loading_ || saving_ || !loaded_) return;
  nlohmann::ordered_json command;
  command["op"] = "saveQosSettings";
  bool valid = true;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const std::optional<int> value = byte_of(texts_[int(i)]);
    // The loop goes on after a bad field, so "256" and "12a" in two fields are both marked in one
    // pass.
    field_errors_[int(i)] = value ? QString() : QStringLiteral("Enter a whole number from 0 to 255");
    if (value) command[kFields[i].key] = *value;
    valid = valid && value.has_value();
  }
  if (!valid) return publish();
  saving_ = true;
  error_.clear();
  publish();
  service_.ordered_command(command, [guard = QPointer(this)](Result<nlohmann::json> reply) {
    if (!guard || guard->disposed_) return;
    // saving_ stays true after success, so a second save is refused while the page closes.
    if (reply.ok()) return emit guard->closeRequested(true);
    guard->error_ = QStringLiteral("Unable to save QoS settings");
    guard->saving_ = false;
    guard->publish();
  });
}

}  // namespace quillon::ui
