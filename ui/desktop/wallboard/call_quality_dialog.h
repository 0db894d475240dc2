#pragma once

// The voice quality of a supervised call or conference, as the portal
// answered it: one section per party or participant. It only presents.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

class CallQualityDialog : public QObject {
  Q_OBJECT
  // The dialog's view is the QML type CallQualityDialog.
  QML_NAMED_ELEMENT(CallQualityDialogState)
  QML_UNCREATABLE("Made by the wallboard for a quality reply.")
  // The sections (see sections()), keyed by their place in the fixed list.
  Q_PROPERTY(quillon::ui::KeyedListModel* sections READ section_model CONSTANT)
  Q_PROPERTY(QString emptyText READ empty_text CONSTANT)

 public:
  using NameOf = std::function<std::string(const nlohmann::json&)>;
  enum class Unit { none, ms, percent, score };
  struct Line {
    std::string label, value;
  };
  struct Section {
    std::optional<std::string> title;
    std::vector<Line> lines;  // empty: "not available yet"
    bool score_note = false;
  };

  CallQualityDialog(nlohmann::json record, std::string caller_name, std::string recipient_name, NameOf name_of,
                    QObject* parent = nullptr);

  const std::vector<Section>& built() const { return sections_; }
  // {title (absent for none), lines [{label, value}], note}
  QVariantList sections() const;
  KeyedListModel* section_model() { return &section_model_; }
  // The text shown in place of every section when none was made.
  QString empty_text() const;

  static std::optional<double> number(const nlohmann::json& value);
  static std::string value(const std::optional<double>& number, Unit unit);
  static Section section(const std::optional<std::string>& title, const nlohmann::json& stats);

 private:
  std::vector<Section> sections_;
  KeyedListModel section_model_{QStringLiteral("key"), {"key", "title", "lines", "empty", "note"}};
};

}  // namespace quillon::ui
