/*
 * Both directions pass through JSON text, since the two libraries share no types.
 */
#pragma once

// Rows between the native JSON and the views' maps.

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <nlohmann/json.hpp>

namespace quillon::ui {

inline QVariant json_to_qvariant(const nlohmann::json& value) {
  // QJsonDocument holds only an array or object at the top, so the value travels inside a
  // one-element array.
  return QJsonDocument::fromJson(QByteArray::fromStdString(nlohmann::json::array({value}).dump())).array().at(0).toVariant();
}

inline nlohmann::json qvariant_to_json(const QVariant& value) {
  const QByteArray text = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
  const auto parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed[0] : nlohmann::json();
}

}  // namespace quillon::ui
