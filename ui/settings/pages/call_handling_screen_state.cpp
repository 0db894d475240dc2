/*
 * Reads call settings as JSON, lets the page change that copy and sends the whole of it back on
 * save. Getters derive what is shown straight from settings_; the setters check input_open(),
 * change settings_ and call publish(). rule_keys_ runs parallel to the "rules" array and has to be
 * changed with it, since rows, edits and editor results find their rule through it. Replies arrive
 * in callbacks that first check that the object lives and is not disposed; reads also compare
 * generation_. A save that the engine refuses leads to a new read.
 */
#include "ui/settings/pages/call_handling_screen_state.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/settings/pages/settings_page_url.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// The index is the bit in a rule's "days": Monday is bit 0 and Sunday bit 6, so 3 reads "Mon, Tue"
// and 64 reads "Sun". Reordering the names would mislabel stored rules.
constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString tr_q(const char* english) { return QString::fromStdString(ui::tr(english)); }

// The members the page reads must have their own type; a missing one takes
// its default. Anything else is a reply the page cannot show.
bool readable(const Json& settings) {
  // Later code leans on this: route() takes the string and rules() walks the array without
  // checking those types again. Booleans are not checked, because flag() reads a value of another
  // type as false.
  if (!settings.is_object()) return false;
  for (const char* key : {"until", "delay"}) {
    if (settings.contains(key) && !settings[key].is_number_integer()) return false;
  }
  if (settings.contains("route") && !settings["route"].is_string()) return false;
  if (settings.contains("rules")) {
    if (!settings["rules"].is_array()) return false;
    for (const Json& rule : settings["rules"]) {
      if (!rule.is_object()) return false;
    }
  }
  return true;
}

int64_t integer_of(const Json& object, const char* key, int64_t fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

}  // namespace

void call_handling_command(uikit::UiChannel& channel, const Json& command,
                           std::function<void(Result<Json>)> done) {
  // The command travels as JSON text in the order its members were set. The reply comes as plain
  // json and is converted, because settings_ and its readers use the ordered type.
  json_command(channel, "sipSimple", "call_handling", command.dump(),
               [done = std::move(done)](Result<nlohmann::json> reply) {
                 if (!reply.ok()) return done(reply.error());
                 done(Json(reply.value()));
               });
}

// Removes the seconds from the format rather than from the text: "HH:mm:ss" becomes "HH:mm".
// Trimming drops a space left at an end.
QString hour_and_minute(const QTime& time, const QLocale& locale) {
  // The locale's short form, without seconds where it has them.
  static const QRegularExpression kSeconds(QStringLiteral("[:.]?s+"));
  return locale.toString(time, locale.timeFormat(QLocale::ShortFormat).remove(kSeconds).trimmed());
}

QString minutes_as_time(int64_t minutes, const QLocale& locale) {
  // QTime is invalid outside one day, so the range ends at 1439, which is 23:59; 1320 gives 22 and
  // 0, shown as 22:00 in the C locale.
  const int value = int(std::clamp<int64_t>(minutes, 0, 1439));
  return hour_and_minute(QTime(value / 60, value % 60), locale);
}

QString dnd_rule_summary(const Json& rule, const QLocale& locale) {
  const int64_t days = integer_of(rule, "days", 0);
  QStringList names;
  for (int bit = 0; bit < 7; ++bit) {
    if (days & (int64_t{1} << bit)) names.push_back(tr_q(kDays[bit]));
  }
  const auto all_day = rule.find("allDay");
  const QString time = all_day != rule.end() && *all_day == true
                           ? tr_q("All day")
                           : minutes_as_time(integer_of(rule, "start", 0), locale) + QStringLiteral(" – ") +
                                 minutes_as_time(integer_of(rule, "end", 0), locale);
  return names.join(QStringLiteral(", ")) + QStringLiteral(" · ") + time;
}

CallHandlingScreenState::CallHandlingScreenState(CallHandlingInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

QString CallHandlingScreenState::title() const {
  return tr_q(inputs_.auto_answer ? "Auto Answer" : "Do Not Disturb");
}

// Walks to management, then to the entry of this page's feature, then to the key, and answers null
// as soon as a step is missing or not an object. The pointer leads into settings_, so use it
// before the next edit or read.
const Json* CallHandlingScreenState::entry(const char* key) const {
  if (!settings_.is_object()) return nullptr;
  const auto management = settings_.find("management");
  if (management == settings_.end() || !management->is_object()) return nullptr;
  const auto feature = management->find(inputs_.auto_answer ? "autoAnswer" : "dnd");
  if (feature == management->end() || !feature->is_object()) return nullptr;
  const auto it = feature->find(key);
  return it == feature->end() ? nullptr : &*it;
}

// Only an explicit false locks the page; a missing entry or one of another type leaves it open.
// That makes this true before the first read too, so callers that need settings test
// has_settings() as well.
bool CallHandlingScreenState::editable() const {
  const Json* available = entry("available");
  const Json* override_allowed = entry("allowOverride");
  return !(available && *available == false) && !(override_allowed && *override_allowed == false);
}

bool CallHandlingScreenState::managed() const {
  const Json* value = entry("managed");
  return value && *value == true;
}

bool CallHandlingScreenState::overridden() const {
  const Json* value = entry("overridden");
  return value && *value == true;
}

QString CallHandlingScreenState::management_title() const {
  return editable() ? QStringLiteral("Administrator defaults available") : QStringLiteral("Managed by your administrator");
}

QString CallHandlingScreenState::management_subtitle() const {
  const Json* available = entry("available");
  return available && *available == false ? QStringLiteral("This feature is disabled by your administrator.") : QString();
}

bool CallHandlingScreenState::flag(const char* key) const {
  if (!settings_.is_object()) return false;
  const auto it = settings_.find(key);
  return it != settings_.end() && *it == true;
}

qint64 CallHandlingScreenState::until() const {
  return settings_.is_object() ? integer_of(settings_, "until", 0) : 0;
}

QString CallHandlingScreenState::duration_text() const {
  if (until() == 0) return tr_q("Until turned off");
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(until()).toLocalTime();
  return tr_q("Until") + ' ' + inputs_.locale.toString(at.date(), QLocale::ShortFormat) + ' ' +
         hour_and_minute(at.time(), inputs_.locale);
}

bool CallHandlingScreenState::expired() const {
  return until() != 0 && until() <= inputs_.now().toMSecsSinceEpoch();
}

QVariantList CallHandlingScreenState::rules() const {
  QVariantList out;
  if (!settings_.is_object() || !settings_.contains("rules")) return out;
  const Json& list = settings_["rules"];
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& rule = list[i];
    const auto name = rule.find("name");
    const QString title = name != rule.end() && name->is_string() && !name->get<std::string>().empty()
                              ? QString::fromStdString(name->get<std::string>())
                              : tr_q("Do Not Disturb");
    const auto enabled = rule.find("enabled");
    out.push_back(QVariantMap{{"key", i < rule_keys_.size() ? rule_keys_[i] : QString()},
                              {"title", title},
                              {"summary", dnd_rule_summary(rule, inputs_.locale)},
                              {"enabled", enabled == rule.end() || *enabled == true}});
  }
  return out;
}

bool CallHandlingScreenState::can_add_rule() const {
  const size_t count = settings_.is_object() && settings_.contains("rules") ? settings_["rules"].size() : 0;
  return count < size_t(kMaxRules);
}

int CallHandlingScreenState::delay() const {
  return settings_.is_object() ? int(integer_of(settings_, "delay", 0)) : 0;
}

QString CallHandlingScreenState::route() const {
  if (!settings_.is_object() || !settings_.contains("route")) return QStringLiteral("system");
  return QString::fromStdString(settings_["route"].get<std::string>());
}

void CallHandlingScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  load();
}

void CallHandlingScreenState::load(std::function<void()> then) {
  if (disposed_ || !inputs_.channel) return;
  // Only the newest read may store its reply. Settings from an earlier read stay in place while
  // this one runs and also when it fails, so has_settings() does not fall back to false.
  const int generation = ++generation_;
  error_.clear();
  publish();
  Json command;
  command["op"] = "callHandling";
  command["action"] = "get";
  command["accountId"] = inputs_.account_id;
  call_handling_command(*inputs_.channel, command,
                        [guard = QPointer(this), generation, then = std::move(then)](Result<Json> reply) {
                          if (!guard || guard->disposed_ || guard->generation_ != generation) return;
                          if (reply.ok() && readable(reply.value())) {
                            guard->settings_ = reply.value();
                            // The array is new, so its keys must be made before publish() builds
                            // the rows from both.
                            guard->key_rules();
                          } else {
                            // The engine's own words stay out of this view.
                            guard->error_ = QStringLiteral("Unable to load call settings.");
                          }
                          guard->publish();
                          if (then) then();
                        });
}

void CallHandlingScreenState::save(bool reset) {
  // saving_ is raised before the command goes out, which turns away a second save and, through
  // input_open(), edits during the save.
  if (disposed_ || !inputs_.channel || !has_settings() || saving_ || !editable()) return;
  saving_ = true;
  publish();
  Json command;
  command["op"] = "callHandling";
  command["action"] = "save";
  command["accountId"] = inputs_.account_id;
  // The whole object goes back, members the page never shows included, so the engine gets those as
  // it sent them.
  command["settings"] = settings_;
  command["feature"] = inputs_.auto_answer ? "autoAnswer" : "dnd";
  command["reset"] = reset;
  call_handling_command(*inputs_.channel, command, [guard = QPointer(this)](Result<Json> reply) {
    if (!guard || guard->disposed_) return;
    // saving_ stays true on success: the page has asked to close and takes no further edits.
    if (reply.ok()) return emit guard->closeRequested(true);
    guard->saving_ = false;
    guard->publish();
    if (reply.error().kind != AppError::Kind::kPlatform) return guard->snack("Unable to save call settings.");
    // The engine refused: show why, and the settings as they are stored now
    // (after a conflict, the latest ones).
    const std::string& message = reply.error().message;
    guard->snack(message.empty() ? "Unable to save call settings." : message.c_str());
    guard->load();
  });
}

void CallHandlingScreenState::snack(const QString& english) {
  if (inputs_.snack) inputs_.snack(QString::fromStdString(ui::tr(english.toStdString())));
}

void CallHandlingScreenState::set(const char* key, Json value) {
  if (!input_open()) return;
  settings_[key] = std::move(value);
  publish();
}

void CallHandlingScreenState::setDnd(bool on) {
  if (!input_open()) return;
  settings_["dnd"] = on;
  // Switching on starts without an end time; switching off leaves the old one stored.
  if (on) settings_["until"] = 0;
  publish();
}

// Leaves "dnd" alone, unlike chooseUntil(). 30 minutes from 12:00 stores 12:30; 0 or less stores
// 0, which means no end.
void CallHandlingScreenState::setUntilIn(int minutes) {
  set("until", minutes <= 0 ? int64_t{0} : inputs_.now().addSecs(int64_t{minutes} * 60).toMSecsSinceEpoch());
}

void CallHandlingScreenState::chooseUntil(int year, int month, int day, int hour, int minute) {
  if (!input_open()) return;
  const QDateTime picked(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
  // An impossible date or hour makes picked invalid and is refused with the same message as a past
  // one. The present moment is refused too.
  if (!picked.isValid() || picked <= inputs_.now()) return snack("Choose a future time.");
  settings_["until"] = picked.toMSecsSinceEpoch();
  settings_["dnd"] = true;
  publish();
}

void CallHandlingScreenState::publish() {
  // The rows come first and changed() last, so a listener of any of these signals finds the model
  // up to date. delay_text() is not listed because it follows delay().
  rule_model_.setRows(rules());
  if (flags_.update({has_settings(), saving(), editable(), managed(), can_save(), defaults_offered(), can_add_rule()}))
    emit flagsChanged();
  if (texts_.update({error(), management_title(), management_subtitle()})) emit textsChanged();
  if (form_.update({dnd(), until(), duration_text(), expired(), auto_answer(), delay(), route(), headset_only(), tone()}))
    emit formChanged();
  emit changed();
}

void CallHandlingScreenState::key_rules() {
  // next_rule_key_ is not reset: three rules read twice are rule-1 to rule-3, then rule-4 to
  // rule-6, so a key held from before the second read matches nothing.
  rule_keys_.clear();
  const size_t count = settings_.is_object() && settings_.contains("rules") ? settings_["rules"].size() : 0;
  for (size_t i = 0; i < count; ++i) rule_keys_.push_back(QStringLiteral("rule-%1").arg(++next_rule_key_));
}

int CallHandlingScreenState::rule_index(const QString& key) const {
  if (key.isEmpty() || !settings_.is_object() || !settings_.contains("rules")) return -1;
  const auto at = std::find(rule_keys_.begin(), rule_keys_.end(), key);
  if (at == rule_keys_.end()) return -1;
  const size_t index = size_t(at - rule_keys_.begin());
  return index < settings_["rules"].size() ? int(index) : -1;
}

void CallHandlingScreenState::setRuleEnabled(const QString& key, bool on) {
  const int index = rule_index(key);
  if (!input_open() || index < 0) return;
  settings_["rules"][size_t(index)]["enabled"] = on;
  publish();
}

void CallHandlingScreenState::deleteRule(const QString& key) {
  const int index = rule_index(key);
  if (!input_open() || index < 0) return;
  // Both lists lose the same place; otherwise the keys behind it would name the wrong rules.
  settings_["rules"].erase(size_t(index));
  rule_keys_.erase(rule_keys_.begin() + index);
  publish();
}

void CallHandlingScreenState::editRule(const QString& key) {
  if (!input_open() || !inputs_.push) return;
  const int index = rule_index(key);
  if (!key.isEmpty() && index < 0) return;
  if (key.isEmpty() && !can_add_rule()) return;
  QVariantMap properties{{"qml", settings_page_url("DndRuleScreen")}};
  if (index >= 0) properties.insert("rule", QString::fromStdString(settings_["rules"][size_t(index)].dump()));
  inputs_.push(QStringLiteral("/dnd-rule"), properties, [guard = QPointer(this), key](QVariant result) {
    if (!guard || guard->disposed_ || !guard->has_settings()) return;
    // Leaving the editor gives no text, which parses to a discarded value instead of throwing
    // because exceptions are off.
    const Json rule = Json::parse(result.toString().toStdString(), nullptr, false);
    if (!rule.is_object()) return;  // left without saving
    // operator[] adds a null "rules" when the settings have none, so it is turned into an array
    // before use.
    Json& rules = guard->settings_["rules"];
    if (!rules.is_array()) rules = Json::array();
    if (key.isEmpty()) {
      rules.push_back(rule);
      guard->rule_keys_.push_back(QStringLiteral("rule-%1").arg(++guard->next_rule_key_));
    } else if (const int now = guard->rule_index(key); now >= 0) {
      // The place is looked up again, since rules may have been deleted while the editor was open.
      rules[size_t(now)] = rule;
    } else {
      return;  // deleted or read again meanwhile
    }
    guard->publish();
  });
}

// Rounds to whole seconds, then limits to 0 to 30: 4.6 gives 5 and 31 gives 30.
void CallHandlingScreenState::setDelay(double seconds) {
  set("delay", int64_t(std::clamp(std::lround(seconds), 0L, 30L)));
}

void CallHandlingScreenState::setRoute(const QString& route) {
  if (route != "system" && route != "speaker" && route != "headset") return;
  set("route", route.toStdString());
}

}  // namespace quillon::ui
