#pragma once

// The call handling page's state: one account's incoming-call settings as
// the engine answers them, edited in a copy and written back whole on Save.
// Account 0 shows the device-wide do-not-disturb form; a SIP account shows
// its auto-answer form.

#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/platform/app_error.h"
#include "ui/settings/pages/sip_account_details_state.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct CallHandlingInputs {
  uikit::UiChannel* channel = nullptr;
  int64_t account_id = 0;
  bool auto_answer = false;
  PagePusher push;  // the rule editor; its result is the rule as JSON text
  std::function<void(const QString&)> snack;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  QLocale locale;
};

// The engine's call-handling command over `sipSimple`: "get" or "save" with
// the arguments merged in; an "error" text fails with the code "call_handling".
void call_handling_command(uikit::UiChannel& channel, const nlohmann::ordered_json& command,
                           std::function<void(Result<nlohmann::ordered_json>)> done);

// A rule row's subtitle: the days, " · ", then "All day" or the window.
QString dnd_rule_summary(const nlohmann::ordered_json& rule, const QLocale& locale);
// A time of day in the locale's form, hours and minutes; minutes after
// midnight as one.
QString hour_and_minute(const QTime& time, const QLocale& locale);
QString minutes_as_time(int64_t minutes, const QLocale& locale);

class CallHandlingScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool autoAnswerForm READ auto_answer_form CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool hasSettings READ has_settings NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(bool editable READ editable NOTIFY flagsChanged)
  Q_PROPERTY(bool managed READ managed NOTIFY flagsChanged)
  Q_PROPERTY(bool canSave READ can_save NOTIFY flagsChanged)
  // The management row, in English: its title, subtitle (may be empty) and
  // whether "Use administrator defaults" is offered.
  Q_PROPERTY(QString managementTitle READ management_title NOTIFY textsChanged)
  Q_PROPERTY(QString managementSubtitle READ management_subtitle NOTIFY textsChanged)
  Q_PROPERTY(bool defaultsOffered READ defaults_offered NOTIFY flagsChanged)
  // The do-not-disturb form.
  Q_PROPERTY(bool dnd READ dnd NOTIFY formChanged)
  Q_PROPERTY(qint64 until READ until NOTIFY formChanged)
  Q_PROPERTY(QString durationText READ duration_text NOTIFY formChanged)
  Q_PROPERTY(bool expired READ expired NOTIFY formChanged)
  // {key, title, summary, enabled} per rule, titles and summaries translated;
  // a rule keeps its key while the page is open.
  Q_PROPERTY(quillon::ui::KeyedListModel* rules READ rule_model CONSTANT)
  Q_PROPERTY(bool canAddRule READ can_add_rule NOTIFY flagsChanged)
  // The auto-answer form.
  Q_PROPERTY(bool autoAnswer READ auto_answer NOTIFY formChanged)
  Q_PROPERTY(int delay READ delay NOTIFY formChanged)
  Q_PROPERTY(QString delayText READ delay_text NOTIFY formChanged)
  Q_PROPERTY(QString route READ route NOTIFY formChanged)
  Q_PROPERTY(bool headsetOnly READ headset_only NOTIFY formChanged)
  Q_PROPERTY(bool tone READ tone NOTIFY formChanged)

 public:
  static constexpr int kMaxRules = 50;

  explicit CallHandlingScreenState(CallHandlingInputs inputs, QObject* parent = nullptr);

  bool auto_answer_form() const { return inputs_.auto_answer; }
  QString title() const;
  bool has_settings() const { return !settings_.is_null(); }
  QString error() const { return error_; }
  bool saving() const { return saving_; }
  bool editable() const;
  bool managed() const;
  bool overridden() const;
  bool can_save() const { return has_settings() && !saving_ && editable(); }
  QString management_title() const;
  QString management_subtitle() const;
  bool defaults_offered() const { return editable() && overridden(); }
  bool dnd() const { return flag("dnd"); }
  qint64 until() const;
  QString duration_text() const;
  bool expired() const;
  QVariantList rules() const;
  KeyedListModel* rule_model() { return &rule_model_; }
  bool can_add_rule() const;
  bool auto_answer() const { return flag("autoAnswer"); }
  int delay() const;
  QString delay_text() const { return QString::number(delay()) + QStringLiteral(" s"); }
  QString route() const;
  bool headset_only() const { return flag("headsetOnly"); }
  bool tone() const { return flag("tone"); }
  const nlohmann::ordered_json& settings() const { return settings_; }

  Q_INVOKABLE void start();
  Q_INVOKABLE void retry() { load(); }
  // reset: "Use administrator defaults".
  Q_INVOKABLE void save(bool reset = false);
  Q_INVOKABLE void setDnd(bool on);
  // 0: until turned off; else now plus that many minutes.
  Q_INVOKABLE void setUntilIn(int minutes);
  // "Until…": the picked local date and time; a time not in the future
  // says "Choose a future time." and changes nothing.
  Q_INVOKABLE void chooseUntil(int year, int month, int day, int hour, int minute);
  // The date picker's first and last day and the time picker's start, for "Until…".
  Q_INVOKABLE QDateTime pickerNow() const { return inputs_.now(); }
  Q_INVOKABLE QDateTime pickerLast() const { return inputs_.now().addSecs(31622400); }
  Q_INVOKABLE QDateTime pickerTime() const { return inputs_.now().addSecs(3600); }
  // A rule by its key; a rule that is gone changes nothing.
  Q_INVOKABLE void setRuleEnabled(const QString& key, bool on);
  Q_INVOKABLE void deleteRule(const QString& key);
  // An empty key: a new rule. The editor's result replaces the rule of that
  // key wherever it is then, and nothing when it was deleted meanwhile.
  Q_INVOKABLE void editRule(const QString& key = QString());
  Q_INVOKABLE void setAutoAnswer(bool on) { set("autoAnswer", on); }
  Q_INVOKABLE void setDelay(double seconds);
  Q_INVOKABLE void setRoute(const QString& route);
  Q_INVOKABLE void setHeadsetOnly(bool on) { set("headsetOnly", on); }
  Q_INVOKABLE void setTone(bool on) { set("tone", on); }
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();
  // The values of the form: do-not-disturb or auto answer.
  void formChanged();
  void closeRequested(const QVariant& result);

 private:
  void load(std::function<void()> then = {});
  bool flag(const char* key) const;
  const nlohmann::ordered_json* entry(const char* key) const;
  bool input_open() const { return !disposed_ && has_settings() && !saving_ && editable(); }
  void set(const char* key, nlohmann::ordered_json value);
  void snack(const QString& english);
  // Tells the view what changed since the last time.
  void publish();
  // The place of the rule of that key, or -1.
  int rule_index(const QString& key) const;
  // New keys for the rules as read.
  void key_rules();

  CallHandlingInputs inputs_;
  nlohmann::ordered_json settings_;  // null until the first read
  QString error_;
  bool saving_ = false;
  bool started_ = false;
  bool disposed_ = false;
  int generation_ = 0;
  // The rules' keys, in the rules' order: the engine's rules carry no id.
  std::vector<QString> rule_keys_;
  int next_rule_key_ = 0;
  KeyedListModel rule_model_{QStringLiteral("key"), {"key", "title", "summary", "enabled"}};
  ChangeNotice flags_, texts_, form_;
};

}  // namespace quillon::ui
