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

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

// The numbers field as a list: split at line breaks and commas, trimmed,
// blanks and later duplicates dropped.
QStringList parse_dnd_numbers(const QString& text);

class DndRuleScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString numbersText READ numbers_text CONSTANT)
  Q_PROPERTY(int days READ days NOTIFY daysChanged)
  // {key, day, label, selected} for Monday (day 0) to Sunday, labels
  // translated; keyed by the day's English short name.
  Q_PROPERTY(quillon::ui::KeyedListModel* dayChips READ day_model CONSTANT)
  Q_PROPERTY(bool allDay READ all_day NOTIFY timesChanged)
  Q_PROPERTY(int start READ start NOTIFY timesChanged)
  Q_PROPERTY(int end READ end NOTIFY timesChanged)
  Q_PROPERTY(QString startText READ start_text NOTIFY timesChanged)
  Q_PROPERTY(QString endText READ end_text NOTIFY timesChanged)
  Q_PROPERTY(QString callers READ callers NOTIFY callersChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)

 public:
  static constexpr int kNameLimit = 100;

  // rule_json: the rule to edit as JSON text; empty (or not an object) for a new rule.
  explicit DndRuleScreenState(const QString& rule_json, QLocale locale = QLocale(), QObject* parent = nullptr);

  QString name() const;
  QString numbers_text() const;
  int days() const;
  QVariantList day_chips() const;
  KeyedListModel* day_model() { return &day_model_; }
  bool all_day() const { return rule_["allDay"] == true; }
  int start() const;
  int end() const;
  QString start_text() const;
  QString end_text() const;
  QString callers() const;
  QString error() const { return error_; }
  const nlohmann::ordered_json& rule() const { return rule_; }

  // day: 0 for Monday to 6 for Sunday.
  Q_INVOKABLE void toggleDay(int day);
  Q_INVOKABLE void setAllDay(bool on);
  // member: "start" or "end".
  Q_INVOKABLE void setTime(const QString& member, int hour, int minute);
  Q_INVOKABLE void setCallers(const QString& callers);
  // Checks the fields; a good rule closes the page with it.
  Q_INVOKABLE void save(const QString& name, const QString& numbers);

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void daysChanged();
  // All day and the window.
  void timesChanged();
  void callersChanged();
  void errorChanged();
  void closeRequested(const QVariant& result);

 private:
  // Tells the view what changed since the last time.
  void publish();

  nlohmann::ordered_json rule_;
  QLocale locale_;
  QString error_;
  KeyedListModel day_model_{QStringLiteral("key"), {"key", "day", "label", "selected"}};
  ChangeNotice days_, times_, callers_, error_notice_;
};

}  // namespace quillon::ui
