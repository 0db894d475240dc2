/*
 * Edits a copy of one rule held as a JSON object. The constructor lays the given members over a
 * full set of defaults, and the getters fall back when a value has the wrong type. The setters
 * ignore input out of range, write the rest into the copy and call publish(), which refills the
 * day chips and signals the groups that changed. Name and numbers reach this code only through
 * save(), which either leaves an error text or emits the finished rule as JSON text.
 */
#include "ui/settings/pages/dnd_rule_screen_state.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/settings/pages/call_handling_screen_state.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// The index is the day's bit in the days mask, and the text is both row key and translation key.
constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// All seven bits set make 127. Times are minutes since midnight: 1320 is 22:00 and 480 is 08:00, a
// window across midnight. The getters index members without looking for them first, so every key
// they use has to be here.
Json default_rule() {
  return Json{{"name", ""},       {"enabled", true}, {"days", 127},       {"allDay", true},
              {"start", 1320},    {"end", 480},      {"callers", "all"}, {"numbers", Json::array()}};
}

// A missing member, a fraction or a text reads as 0.
int integer_member(const Json& rule, const char* key) {
  const auto it = rule.find(key);
  return it != rule.end() && it->is_number_integer() ? int(it->get<int64_t>()) : 0;
}

}  // namespace

// "30, 12\r\n30" splits into "30", " 12", "" and "30", and gives 30 and 12 in that order.
QStringList parse_dnd_numbers(const QString& text) {
  static const QRegularExpression kSeparators(QStringLiteral("[\\r\\n,]"));
  QStringList out;
  QSet<QString> seen;
  for (const QString& piece : text.split(kSeparators)) {
    const QString number = piece.trimmed();
    if (number.isEmpty() || seen.contains(number)) continue;
    seen.insert(number);
    out.push_back(number);
  }
  return out;
}

DndRuleScreenState::DndRuleScreenState(const QString& rule_json, QLocale locale, QObject* parent)
    : QObject(parent), rule_(default_rule()), locale_(std::move(locale)) {
  // With exceptions off, bad text gives a value that is not an object, and the defaults stand.
  const Json given = Json::parse(rule_json.toStdString(), nullptr, false);
  if (given.is_object()) {
    // Members this editor does not know are copied too, and so go back out on save.
    for (const auto& [key, value] : given.items()) rule_[key] = value;
  }
  publish();
}

QString DndRuleScreenState::name() const {
  return rule_["name"].is_string() ? QString::fromStdString(rule_["name"].get<std::string>()) : QString();
}

QString DndRuleScreenState::numbers_text() const {
  QStringList lines;
  // A rule whose numbers are not a list edits as an empty field.
  if (rule_["numbers"].is_array()) {
    for (const Json& number : rule_["numbers"]) {
      if (number.is_string()) lines.push_back(QString::fromStdString(number.get<std::string>()));
    }
  }
  return lines.join('\n');
}

int DndRuleScreenState::days() const { return integer_member(rule_, "days"); }
int DndRuleScreenState::start() const { return integer_member(rule_, "start"); }
int DndRuleScreenState::end() const { return integer_member(rule_, "end"); }
QString DndRuleScreenState::start_text() const { return minutes_as_time(start(), locale_); }
QString DndRuleScreenState::end_text() const { return minutes_as_time(end(), locale_); }

QString DndRuleScreenState::callers() const {
  return rule_["callers"].is_string() ? QString::fromStdString(rule_["callers"].get<std::string>()) : QStringLiteral("all");
}

QVariantList DndRuleScreenState::day_chips() const {
  QVariantList out;
  for (int i = 0; i < 7; ++i) {
    // A mask of 5 (binary 101) selects Monday and Wednesday.
    out.push_back(QVariantMap{{"key", kDays[i]},
                              {"day", i},
                              {"label", QString::fromStdString(ui::tr(kDays[i]))},
                              {"selected", bool(days() & (1 << i))}});
  }
  return out;
}

// The chips are renewed before any signal goes out, so a listener finds them up to date.
void DndRuleScreenState::publish() {
  day_model_.setRows(day_chips());
  if (days_.update({days()})) emit daysChanged();
  if (times_.update({all_day(), start(), end(), start_text(), end_text()})) emit timesChanged();
  if (callers_.update({callers()})) emit callersChanged();
  if (error_notice_.update({error()})) emit errorChanged();
  emit changed();
}

void DndRuleScreenState::toggleDay(int day) {
  if (day < 0 || day > 6) return;
  // Flips one bit: 127 with day 6 toggled becomes 63, all but Sunday.
  rule_["days"] = days() ^ (1 << day);
  publish();
}

void DndRuleScreenState::setAllDay(bool on) {
  rule_["allDay"] = on;
  publish();
}

void DndRuleScreenState::setTime(const QString& member, int hour, int minute) {
  if ((member != "start" && member != "end") || hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
  // 22:30 is stored as 1350.
  rule_[member.toStdString()] = hour * 60 + minute;
  publish();
}

void DndRuleScreenState::setCallers(const QString& callers) {
  if (callers != "all" && callers != "unknown" && callers != "selected") return;
  rule_["callers"] = callers.toStdString();
  publish();
}

void DndRuleScreenState::save(const QString& name, const QString& numbers) {
  const QStringList list = parse_dnd_numbers(numbers);
  QString error;
  // Equal times make an empty window, which matters only when the rule is not for all day. A start
  // later than the end is accepted.
  if (days() == 0 || (!all_day() && start() == end())) {
    error = QStringLiteral("Choose days and a valid time interval.");
  } else if (callers() == "selected" && list.isEmpty()) {
    error = QStringLiteral("Enter at least one caller number.");
  } else if (list.size() > 100 ||
             std::any_of(list.begin(), list.end(), [](const QString& number) { return number.size() > 256; })) {
    // Also shown when a single entry is longer than 256 characters.
    error = QStringLiteral("Enter up to 100 caller numbers.");
  }
  error_ = error;
  // Comes before the return, so a new error shows and an old one disappears.
  publish();
  if (!error.isEmpty()) return;
  Json result = rule_;
  // Trimmed first, so outer blanks do not use up the limit.
  result["name"] = name.trimmed().left(kNameLimit).toStdString();
  result["numbers"] = Json::array();
  for (const QString& number : list) result["numbers"].push_back(number.toStdString());
  emit closeRequested(QString::fromStdString(result.dump()));
}

}  // namespace quillon::ui
