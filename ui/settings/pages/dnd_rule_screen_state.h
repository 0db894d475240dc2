#pragma once

// The do-not-disturb rule editor's state: a working copy of one scheduled
// rule (or a new one), checked on Save and handed back to the call handling
// page as JSON text. It never talks to the engine.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <nlohmann/json.hpp>

namespace quillon::ui {

// The numbers field as a list: split at line breaks and commas, trimmed,
// blanks and later duplicates dropped.
QStringList parse_dnd_numbers(const QString& text);

class DndRuleScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString numbersText READ numbers_text CONSTANT)
  Q_PROPERTY(int days READ days NOTIFY changed)
  // {label, selected} for Monday to Sunday, labels translated.
  Q_PROPERTY(QVariantList dayChips READ day_chips NOTIFY changed)
  Q_PROPERTY(bool allDay READ all_day NOTIFY changed)
  Q_PROPERTY(int start READ start NOTIFY changed)
  Q_PROPERTY(int end READ end NOTIFY changed)
  Q_PROPERTY(QString startText READ start_text NOTIFY changed)
  Q_PROPERTY(QString endText READ end_text NOTIFY changed)
  Q_PROPERTY(QString callers READ callers NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  static constexpr int kNameLimit = 100;

  // rule_json: the rule to edit as JSON text; empty (or not an object) for a new rule.
  explicit DndRuleScreenState(const QString& rule_json, QLocale locale = QLocale(), QObject* parent = nullptr);

  QString name() const;
  QString numbers_text() const;
  int days() const;
  QVariantList day_chips() const;
  bool all_day() const { return rule_["allDay"] == true; }
  int start() const;
  int end() const;
  QString start_text() const;
  QString end_text() const;
  QString callers() const;
  QString error() const { return error_; }
  const nlohmann::ordered_json& rule() const { return rule_; }

  Q_INVOKABLE void toggleDay(int index);
  Q_INVOKABLE void setAllDay(bool on);
  // member: "start" or "end".
  Q_INVOKABLE void setTime(const QString& member, int hour, int minute);
  Q_INVOKABLE void setCallers(const QString& callers);
  // Checks the fields; a good rule closes the page with it.
  Q_INVOKABLE void save(const QString& name, const QString& numbers);

 signals:
  void changed();
  void closeRequested(const QVariant& result);

 private:
  nlohmann::ordered_json rule_;
  QLocale locale_;
  QString error_;
};

}  // namespace quillon::ui
