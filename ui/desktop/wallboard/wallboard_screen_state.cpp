/*
 * Keeps the wallboard's state for QML: snapshots from the repository become rows for the call,
 * parked, queue and agent models, and menu choices become supervisor commands. A timer and
 * realtime table changes lead to refresh(), whose reply goes through rebuild(). A choice runs from
 * menuClosed() or participantChosen() through act(), which may wait for a destination and a
 * confirmation, then through send() to finishAct(). The flags loading_, acting_ and menu_open_
 * hold back new refreshes, so an action has to reach finishAct() for updates to resume. Replies
 * and delayed steps check that the object is alive and not disposed before they touch it.
 */
#include "ui/desktop/wallboard/wallboard_screen_state.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_qml.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A text of nothing but whitespace gives an empty string, which callers use as their test for
// "blank".
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A right-to-left name inside a left-to-right line keeps its neighbours in
// place (a first-strong isolate around it).
std::string isolated(const std::string& name) {
  return QString::fromStdString(name).isRightToLeft() ? "\u2068" + name + "\u2069" : name;
}

// Whole-program tests read the polls, menus and actions from standard output.
bool trace() {
  // Read once, at the first call; setting the variable later has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_WALLBOARD_TRACE");
  return on;
}

QString color_text(Argb argb) { return QColor::fromRgba(argb).name(QColor::HexArgb); }

// Looked up at each use, so it follows the present dark or light setting. Colours already written
// into rows stay as they are until the rows are built again.
const AppStatusColors& status_colors() { return AppThemeColors::theme_data(theme_qml().dark()).status; }

// These two are fixed and do not change with the theme, unlike the status colours.
constexpr Argb kAmber = 0xFFD97706;
constexpr Argb kSlate = 0xFF64748B;

Argb call_state_color(const std::string& state) {
  const auto& s = status_colors();
  if (state == "waiting" || state == "dialing" || state == "connecting") return s.connecting;
  if (state == "ringing") return s.ringing;
  if (state == "held" || state == "on-hold") return kAmber;
  if (state == "talking") return s.success;
  if (state == "voicemail") return s.do_not_disturb;
  // A state not listed above, an empty one included, is shown in the neutral colour.
  return kSlate;
}

std::string agent_status_label(const std::string& status) {
  if (status == "available") return ui::tr("Available");
  if (status == "on-call") return ui::tr("On call");
  if (status == "ringing") return ui::tr("Ringing");
  if (status == "dialing") return ui::tr("Dialing");
  if (status == "on-break") return ui::tr("On break");
  if (status == "away") return ui::tr("Away");
  if (status == "busy") return ui::tr("Busy");
  if (status == "dnd") return ui::tr("Do not disturb");
  return ui::tr("Offline");
}

// Icon-font names, one per status; away and on break share one.
const char* agent_status_icon(const std::string& status) {
  if (status == "available") return "check";
  if (status == "on-call") return "call";
  if (status == "ringing") return "ring_volume";
  if (status == "dialing") return "phone_forwarded";
  if (status == "on-break" || status == "away") return "schedule";
  if (status == "busy") return "remove";
  if (status == "dnd") return "do_not_disturb";
  return "power_settings_new";
}

// Lists the actions that must ask for a destination first. "retrieve" is not among them because
// act() fills in the supervisor's own extension.
bool needs_target(const std::string& value) {
  return value == "transfer_a" || value == "transfer_b" || value == "divert" || value == "retrieve_to" ||
         value == "conference_add" || value == "conference_transfer";
}

// A call is known by its call id, else by its first leg or its conference;
// a parked call by its slot.
std::string call_key(const json& row) {
  for (const char* member : {"callId", "aUuid", "conferenceId"}) {
    std::string key = wallboardText(row, member);
    if (!key.empty()) return key;
  }
  return {};
}

std::string participant_key(const json& row) { return wallboardText(row, "id"); }

std::string parked_key(const json& row) {
  std::string key = wallboardText(row, "slot");
  return key.empty() ? call_key(row) : key;
}

// Each row's key in the list. A row with no key of its own is known by
// what it holds, and a key met again is numbered, so no two rows share a
// key and a menu opened by key is the menu of the row it was opened on.
std::vector<std::string> list_keys(const std::vector<json>& rows, std::string (*key_of)(const json&)) {
  std::vector<std::string> keys;
  std::map<std::string, int> seen;
  for (const auto& row : rows) {
    std::string key = key_of(row);
    if (key.empty()) key = "row:" + row.dump();
    // Two rows with the key "7" become "7" and "7#2". The number depends on the order of the rows,
    // so building a list and looking a row up in it must use the same row order and the same key
    // function.
    if (const int n = ++seen[key]; n > 1) key += "#" + std::to_string(n);
    keys.push_back(std::move(key));
  }
  return keys;
}

// Works the keys out again from the rows as they are now and returns a copy of the match, or
// nullopt when the row has gone. A row known only by its content no longer matches once one of its
// fields has changed.
std::optional<json> row_of_key(const std::vector<json>& rows, const std::string& key,
                               std::string (*key_of)(const json&)) {
  const std::vector<std::string> keys = list_keys(rows, key_of);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (keys[i] == key) return rows[i];
  }
  return std::nullopt;
}

QVariantList menu_list(const std::vector<WallboardMenuItem>& items) {
  QVariantList list;
  for (const auto& i : items) {
    list.push_back(QVariantMap{{"value", q(i.value)}, {"label", q(i.label)}, {"enabled", i.enabled}, {"note", q(i.note)}});
  }
  return list;
}

}  // namespace

// Returns the reason a destination is refused, or an empty text if it may be used. The reason is
// untranslated, so callers pass it through tr. Both sides are trimmed first: with "205" parked, "
// 205 " is refused. A parked row without a number rules out only an empty destination.
std::string wallboardRetrieveError(const json& parked, const std::string& destination) {
  const std::string target = trim(destination);
  if (target.empty()) return "Your extension is unavailable. Choose another destination.";
  const std::string number = trim(wallboardText(parked, "number"));
  if (!number.empty() && number == target) return "Choose a different extension from the parked participant.";
  return {};
}

// Minutes are not split into hours: 3725 seconds give "62:05". Negative input shows "0:00", and
// the upper limit of 999999 shows "16666:39".
std::string wallboardElapsedText(int64_t seconds) {
  seconds = std::clamp<int64_t>(seconds, 0, 999999);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// Fits as many cards of at least 300 as the width allows, with gaps of 12. n cards need n * 312 -
// 12, hence the 12 added before dividing. A width of 948 gives 960 / 312, so 3 columns of (948 -
// 24) / 3 = 308. A width of 200 gives zero, raised to one column of 200.
std::pair<int, double> wallboardGridColumns(double width) {
  const int columns = std::clamp(static_cast<int>(std::floor((width + 12) / 312)), 1, 1000);
  return {columns, (width - (columns - 1) * 12.0) / columns};
}

// Searches the directory first and asks for the own member only if that request failed or had no
// match. Either way done is called at the end, with nullopt when nobody fits. The directory is
// kept by pointer across both requests, so it must outlive them.
void resolveWallboardAgent(NativeHostedDirectoryRepository& directory, const QString& key,
                           std::function<void(std::optional<CallContact>)> done) {
  const std::string k = key.toStdString();
  auto result = [](const TeamMember& m) {
    CallContact c;
    if (!m.avatar_url.empty()) c.image_url = QUrl(q(m.avatar_url));
    c.name = q(m.display_name.empty() ? m.extension : m.display_name);
    return c;
  };
  // The key may be an extension or an extension id; the first member that fits either one wins.
  auto matches = [k](const TeamMember& m) { return m.extension == k || m.extension_id == k; };
  auto* dir = &directory;
  directory.directory(false, [dir, matches, result, done = std::move(done)](Result<std::vector<TeamMember>> members) {
    if (members.ok()) {
      for (const auto& m : members.value()) {
        if (matches(m)) return done(result(m));
      }
    }
    dir->self([matches, result, done](Result<std::optional<TeamMember>> self) {
      if (self.ok() && self.value() && matches(*self.value())) return done(result(*self.value()));
      done(std::nullopt);
    });
  });
}

// The timer is connected here but started in initState(), so a new object makes no requests yet.
// Without a clock in the inputs the system time in whole seconds is used, the same unit as the
// epoch fields of the rows.
WallboardScreenState::WallboardScreenState(WallboardInputs inputs, QObject* parent)
    : QObject(parent), in_(std::move(inputs)) {
  if (!in_.now) in_.now = [] { return QDateTime::currentSecsSinceEpoch(); };
  connect(&timer_, &QTimer::timeout, this, &WallboardScreenState::tick);
}

WallboardScreenState::~WallboardScreenState() { dispose(); }

// The request goes out first; rebuild() then publishes the starting state, so QML has rows and
// texts before a reply that comes later.
void WallboardScreenState::initState() {
  refresh();
  if (in_.run_timer) timer_.start(in_.timings.tick);
  rebuild();
}

// May be called more than once, as the destructor calls it again. The flag is not cleared, and
// replies that arrive afterwards return without touching the state.
void WallboardScreenState::dispose() {
  disposed_ = true;
  timer_.stop();
}

// A snapshot wins over an error: after a failed refresh the last panels stay visible, with the
// error text beside them. The error view appears only if no snapshot has ever arrived.
QString WallboardScreenState::body() const {
  if (snapshot_) return QStringLiteral("panels");
  return error_text_ ? QStringLiteral("error") : QStringLiteral("loading");
}

QString WallboardScreenState::summary() const {
  // Before the first snapshot, or without a summary in it, the numbers are read from an empty
  // object.
  const json summary = snapshot_ && snapshot_->contains("summary") ? (*snapshot_)["summary"] : json::object();
  return q(ui::tr("{arg0} waiting · {arg1} on call · {arg2} agents available · {arg3} unavailable",
              {{"arg0", std::to_string(wallboardNumber(summary, "waiting"))},
               {"arg1", std::to_string(wallboardNumber(summary, "onCall"))},
               {"arg2", std::to_string(wallboardNumber(summary, "agentsAvailable"))},
               {"arg3", std::to_string(wallboardNumber(summary, "agentsUnavailable"))}}));
}

// Durations move on at each tick from the snapshot already held; a new one is requested at every
// third. The times stand still while a menu is open, but the ticks are still counted.
void WallboardScreenState::tick() {
  if (disposed_) return;
  if (!menu_open_) rebuildTimes();
  ++tick_count_;
  if (tick_count_ % 3 == 0) refresh();
}

// Only tables that feed this screen matter. A change that comes while refresh() declines is not
// queued; a later refresh picks it up.
void WallboardScreenState::tableChanged(const QString& table) {
  if (table.startsWith(QLatin1String("wallboard_")) || table == QLatin1String("rt_presence") ||
      table == QLatin1String("rt_conference")) {
    refresh();
  }
}

// One request at a time, and none during an action or under an open menu. finishAct() and an empty
// menuClosed() call this again, so held updates catch up. A request sent before a menu opened can
// still land while it is open; the menu is not affected, since it works on its own copy of the
// row.
void WallboardScreenState::refresh() {
  if (disposed_ || loading_ || acting_ || menu_open_ || !in_.repository) return;
  loading_ = true;
  // The pointer guard is tested before any member, because the object may be gone by the time the
  // reply comes.
  in_.repository->snapshot([this, guard = QPointer(this)](Result<json> r) {
    if (!guard || disposed_) return;
    loading_ = false;
    if (r.ok()) {
      snapshot_ = std::move(r.value());
      error_text_.reset();
    } else {
      // The old snapshot is kept on purpose of body(), which goes on showing the panels. While
      // this text is set, menus do not open and act() returns at once.
      error_text_ = ui::tr(kWallboardUnavailable);
    }
    rebuild();
    if (trace()) {
      std::printf("QV_WALLBOARD body=%s calls=%lld warning=%d\n", qPrintable(body()),
                  static_cast<long long>(call_model_.count()), snapshot_ && error_text_ ? 1 : 0);
      std::fflush(stdout);
    }
  });
}

void WallboardScreenState::close() {
  if (in_.close) in_.close();
}

// Gives "Ann (201)" for an extension found among the snapshot's agents, and otherwise the text it
// was given. A row with a blank name is passed over, so a later row with the same extension can
// still supply one.
std::string WallboardScreenState::name(const json& value) const {
  const std::string text = wallboardText(value);
  if (snapshot_) {
    for (const auto& agent : wallboardRows(*snapshot_, "agents")) {
      if (wallboardText(agent, "extension") != text) continue;
      const std::string display = wallboardText(agent, "displayName");
      // A blank name is no name, as on the agent cards.
      if (trim(display).empty()) continue;
      return display + " (" + text + ")";
    }
  }
  return text;
}

// A start time is preferred to the reported duration, as it lets the text grow between snapshots:
// started at 1000 with the clock at 1065 gives 65, shown as "1:05". Without a start time,
// durationSec stays as reported. A start time ahead of the local clock gives 0.
int64_t WallboardScreenState::elapsed(const json& row, const char* member) const {
  const int64_t since = wallboardNumber(row, member);
  const int64_t seconds = since >= 1 ? in_.now() - since : wallboardNumber(row, "durationSec");
  return std::clamp<int64_t>(seconds, 0, 999999);
}

// Maps the watched leg to its monitor row, for callEntry() to look up by the call's aUuid. Rows
// without a target are left out.
std::map<std::string, json> WallboardScreenState::monitors() const {
  std::map<std::string, json> by_target;
  if (!snapshot_) return by_target;
  for (const auto& m : wallboardRows(*snapshot_, "monitors")) {
    const std::string target = wallboardText(m, "targetUuid");
    if (!target.empty()) by_target[target] = m;  // the last one wins
  }
  return by_target;
}

// Builds the display texts of one call from the row and the present clock. The caller adds "key"
// and "index", which depend on the row's place in the list.
QVariantMap WallboardScreenState::callEntry(const json& row) const {
  QVariantMap e;
  const bool conference = !wallboardText(row, "conferenceId").empty();
  e["conference"] = conference;
  if (conference) {
    std::string names;
    if (row.contains("participants") && row["participants"].is_array()) {
      // Each name is isolated before joining, so a right-to-left participant does not reorder the
      // commas and names around it.
      for (const auto& p : row["participants"]) names += (names.empty() ? "" : ", ") + isolated(name(p));
    }
    e["title"] = q(ui::tr("Conference · {arg0}", {{"arg0", names}}));
  } else {
    e["title"] = q(ui::tr("{arg0} → {arg1}", {{"arg0", isolated(name(row.value("from", json())))},
                                              {"arg1", isolated(name(row.value("to", json())))}}));
  }
  // A call that is in no queue shows the way it came in.
  std::string queue = wallboardText(row, "queue");
  if (queue.empty()) queue = wallboardText(row, "via");
  e["subtitle"] = q(ui::tr("{arg0} · {arg1}{arg2}", {{"arg0", queue},
                                                 {"arg1", wallboardElapsedText(elapsed(row, "startedEpoch"))},
                                                 {"arg2", wallboardFlag(row, "recording") ? ui::tr(" · Recording") : ""}}));
  const std::string state = wallboardText(row, "state");
  e["state"] = q(state);
  e["stateColor"] = color_text(call_state_color(state));
  const auto all = monitors();
  // A call without an aUuid is looked up by an empty text, which finds nothing because monitors()
  // stores no empty key.
  const auto it = all.find(wallboardText(row, "aUuid"));
  QString monitor, monitor_color;
  if (it != all.end()) {
    const std::string mode = wallboardText(it->second, "mode");
    std::string label;
    Argb color = 0;
    if (mode == "listen") {
      label = ui::tr("Listening");
      color = status_colors().connecting;
    } else if (mode == "whisper_a" || mode == "whisper_b") {
      label = ui::tr("Whisper");
      color = kAmber;
    } else if (mode == "barge") {
      label = ui::tr("Barge");
      color = status_colors().danger;
    }
    // An unknown mode leaves the label empty, and then no badge and no colour are set.
    if (!label.empty()) {
      const std::string by = wallboardText(it->second, "extension");
      // The supervisor's own monitoring shows the mode alone; another person's adds the name, as
      // in "Listening · Ann (201)".
      if (!by.empty() && by != in_.own_extension) label += " · " + name(by);
      monitor = q(label);
      monitor_color = color_text(color);
    }
  }
  e["monitor"] = monitor;
  e["monitorColor"] = monitor_color;
  return e;
}

// Rebuilds just the two lists whose texts hold a running duration, which is why tick() can call it
// without a new snapshot. The keys must come from the same functions that the show methods use for
// their lookup. Without a snapshot both lists are emptied.
void WallboardScreenState::rebuildTimes() {
  QVariantList calls, parked;
  if (snapshot_) {
    const std::vector<json> call_rows = wallboardRows(*snapshot_, "activeCalls");
    const std::vector<std::string> call_keys = list_keys(call_rows, call_key);
    for (size_t index = 0; index < call_rows.size(); ++index) {
      QVariantMap e = callEntry(call_rows[index]);
      e["key"] = q(call_keys[index]);
      e["index"] = static_cast<int>(index);
      calls.push_back(e);
    }
    const std::vector<json> parked_rows = wallboardRows(*snapshot_, "parked");
    const std::vector<std::string> parked_keys = list_keys(parked_rows, parked_key);
    for (size_t index = 0; index < parked_rows.size(); ++index) {
      const json& row = parked_rows[index];
      parked.push_back(QVariantMap{
          {"key", q(parked_keys[index])},
          {"index", static_cast<int>(index)},
          {"title", q(ui::tr("Slot {arg0} · {arg1}", {{"arg0", wallboardText(row, "slot")},
                                                   {"arg1", name(row.value("number", json()))}}))},
          {"subtitle", q(ui::tr("Parked by {arg0} · {arg1}", {{"arg0", name(row.value("parkedBy", json()))},
                                                           {"arg1", wallboardElapsedText(elapsed(row, "sinceEpoch"))}}))}});
    }
  }
  call_model_.setRows(calls);
  parked_model_.setRows(parked);
}

// Runs after each snapshot reply, failed ones too, so that the flags and the error text are
// published along with the rows. Calls and parked calls are left to rebuildTimes().
void WallboardScreenState::rebuild() {
  QVariantList queues, agents;
  if (snapshot_) {
    for (const auto& row : wallboardRows(*snapshot_, "queues")) {
      queues.push_back(QVariantMap{
          {"name", q(wallboardText(row, "name"))},
          {"waiting", q(ui::tr("{arg0} waiting", {{"arg0", std::to_string(wallboardNumber(row, "waiting"))}}))},
          {"longest", q(ui::tr("Longest wait {arg0}",
                           {{"arg0", wallboardElapsedText(wallboardNumber(row, "longestWaitSec"))}}))},
          {"agents", q(ui::tr("{arg0} available · {arg1} on call",
                          {{"arg0", std::to_string(wallboardNumber(row, "agentsAvailable"))},
                           {"arg1", std::to_string(wallboardNumber(row, "onCall"))}}))},
          {"totals", q(ui::tr("{arg0} answered · {arg1} abandoned",
                          {{"arg0", std::to_string(wallboardNumber(row, "answered"))},
                           {"arg1", std::to_string(wallboardNumber(row, "abandoned"))}}))}});
    }
    for (const auto& row : wallboardRows(*snapshot_, "agents")) {
      const std::string extension = wallboardText(row, "extension");
      const std::string display = wallboardText(row, "displayName");
      const std::string status = wallboardText(row, "status");
      // Without a usable name the extension moves up into the name line and is not repeated below:
      // "Ann" over "201 · Available", or "201" over "Available".
      const bool named = !trim(display).empty();
      const std::string label = agent_status_label(status);
      agents.push_back(QVariantMap{{"extension", q(extension)},
                                   {"nameLine", q(named ? display : extension)},
                                   {"statusLine", q(named ? extension + " · " + label : label)},
                                   {"avatarName", q(named ? display : extension)},
                                   {"icon", QString::fromLatin1(agent_status_icon(status))},
                                   {"dotColor", color_text(presence_status_color(status, status_colors()))}});
    }
  }
  queue_model_.setRows(queues);
  agent_model_.setRows(agents);
  ++revision_;
  emit revisionChanged();
  rebuildTimes();
  publish();
}

// The signals go out only when update() reports a difference, so a refresh that brings the same
// state does not wake the bindings.
void WallboardScreenState::publish() {
  if (flags_.update({body(), has_snapshot()})) emit flagsChanged();
  if (texts_.update({error_text(), summary()})) emit textsChanged();
}

// Returns the height of a wrapped text in the card's font, rounded up to whole pixels. Results are
// kept, since the same names are measured again each time the grid is laid out.
double WallboardScreenState::measure(const std::string& text, double width, bool title) {
  // The leading letter keeps a title and a status line with the same text apart, as their fonts
  // differ. The width is stored in 64ths, so 220.5 becomes 14112 and tiny rounding differences
  // share an entry.
  const auto key = std::make_pair((title ? "t" : "s") + text, static_cast<int64_t>(std::lround(width * 64)));
  const auto it = measured_.find(key);
  if (it != measured_.end()) return it->second;
  QFont font(q(theme_font_family()));
  font.setPixelSize(title ? 14 : 12);
  if (title) font.setWeight(QFont::DemiBold);
  const QFontMetricsF metrics(font);
  // The box is tall enough not to limit the wrapping. The width is held at one or more because a
  // narrow card minus its fixed parts can go below zero.
  const double h = std::ceil(
      metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap | Qt::AlignLeft, q(text)).height());
  measured_.emplace(key, h);
  return h;
}

// Every card gets the height of the tallest name and the tallest status line, which keeps the rows
// of the grid even. It reads the agent model, so its answer is out of date once the agents change.
QVariantMap WallboardScreenState::gridLayout(qreal width) {
  const auto [columns, card] = wallboardGridColumns(width);
  // The part of a card not available to text is taken off first: a card of 308 leaves 220 for
  // wrapping.
  const double text_width = card - 88;
  double name = 0, status = 0;
  for (int i = 0; i < agent_model_.count(); ++i) {
    const QVariantMap& m = agent_model_.at(i);
    name = std::max(name, measure(m["nameLine"].toString().toStdString(), text_width, true));
    status = std::max(status, measure(m["statusLine"].toString().toStdString(), text_width, false));
  }
  return {{"columns", columns}, {"cardWidth", card}, {"nameHeight", name}, {"statusHeight", status}};
}

// Chooses the actions for one call from its state, its legs and the supervisor's own part in it.
// The values are the names that act() and send() test later, so renaming one here means renaming
// it there.
std::vector<WallboardMenuItem> WallboardScreenState::callMenuItems(const json& row) const {
  const std::string from = wallboardText(row, "from"), to = wallboardText(row, "to");
  const std::string state = wallboardText(row, "state"), via = wallboardText(row, "via");
  const std::string& own = in_.own_extension;
  // The own extension has to be non-empty, or a call without a "from" would count as the
  // supervisor's own.
  bool mine = !own.empty() && (own == from || own == to);
  if (!own.empty() && row.contains("participants") && row["participants"].is_array()) {
    for (const auto& p : row["participants"]) mine = mine || wallboardText(p) == own;
  }
  const bool ringing = state == "ringing" || state == "dialing";
  const bool waiting = state == "waiting";
  // Searched as a part of the text, so longer state or route names that contain the word count
  // too.
  const bool voicemail = contains(state, "voicemail") || contains(via, "voicemail");
  const bool recording = wallboardFlag(row, "recording");
  const bool b_leg = !wallboardText(row, "bUuid").empty();
  const bool conference = !wallboardText(row, "conferenceId").empty();

  // Makes the recording item, with the tests in a fixed order. An unknown recording status
  // disables it first. A running recording that cannot be stopped is disabled with a reason, and a
  // stopped one that cannot be started keeps its label but is disabled. Otherwise the label offers
  // the opposite of the present state.
  auto record_item = [&](const char* value, const char* start_label) {
    WallboardMenuItem item{value, recording ? ui::tr("Stop recording") : ui::tr(start_label)};
    if (!wallboardCapability(row, "recordingKnown")) {
      item = {value, ui::tr("Recording status unavailable"), false};
    } else if (recording && !wallboardCapability(row, "recordingCanStop")) {
      const bool policy = wallboardText(row, "recordingOwnership") == "policy";
      item = {value, policy ? ui::tr("Recording required by policy") : ui::tr("Recording status unavailable"), false};
    } else if (!recording && !wallboardCapability(row, "recordingCanStart")) {
      item.enabled = false;
    }
    return item;
  };

  std::vector<WallboardMenuItem> items;
  // A conference has its own set of actions and returns here, so none of the two-party items below
  // apply to it.
  if (conference) {
    // A supervisor who already takes part is not offered to listen or barge in.
    if (!mine) {
      items.push_back({"conference_listen", ui::tr("Listen to conference")});
      items.push_back({"conference_barge", ui::tr("Barge into conference")});
    }
    items.push_back({"conference_add", ui::tr("Add participant…")});
    items.push_back({"participants", ui::tr("Manage participants…")});
    items.push_back(record_item("conference_record", "Record conference"));
    items.push_back({"conference_quality", ui::tr("Conference quality")});
    items.push_back({"conference_end", ui::tr("End conference")});
    return items;
  }
  const std::string from_name = name(row.value("from", json())), to_name = name(row.value("to", json()));
  // Waiting and voicemail calls get none of the live actions and end up with only quality and end.
  const bool live = !waiting && !voicemail;
  if (live && !mine && !ringing) {
    items.push_back({"listen", ui::tr("Listen")});
    items.push_back({"whisper_a", ui::tr("Whisper to {arg0}", {{"arg0", from_name}})});
    // Items for the second party appear only when the call has a second leg to act on.
    if (b_leg) items.push_back({"whisper_b", ui::tr("Whisper to {arg0}", {{"arg0", to_name}})});
    items.push_back({"barge", ui::tr("Barge in")});
  }
  // Picking up is held back from a supervisor who is one of the parties, while diverting is still
  // offered.
  if (live && ringing && !mine) items.push_back({"pickup", ui::tr("Pick up")});
  if (live && ringing) items.push_back({"divert", ui::tr("Divert…")});
  if (live && !ringing) {
    items.push_back({"transfer_a", ui::tr("Transfer {arg0}…", {{"arg0", from_name}})});
    items.push_back({"park_a", ui::tr("Park {arg0}", {{"arg0", from_name}})});
    if (b_leg) {
      items.push_back({"transfer_b", ui::tr("Transfer {arg0}…", {{"arg0", to_name}})});
      items.push_back({"park_b", ui::tr("Park {arg0}", {{"arg0", to_name}})});
    }
    items.push_back(record_item("record", "Record call"));
  }
  items.push_back({"quality", ui::tr("Call quality")});
  items.push_back({"drop", ui::tr("End call")});
  return items;
}

// "Retrieve to me" stays in the menu when it cannot be used, disabled and with the reason as its
// note. The same check runs again in act().
std::vector<WallboardMenuItem> WallboardScreenState::parkedMenuItems(const json& row) const {
  std::vector<WallboardMenuItem> items;
  const std::string error = wallboardRetrieveError(row, in_.own_extension);
  items.push_back({"retrieve", ui::tr("Retrieve to me"), error.empty(), error.empty() ? "" : ui::tr(error)});
  items.push_back({"retrieve_to", ui::tr("Retrieve to…")});
  if (wallboardFlag(row, "canRetrieveToConference")) {
    items.push_back({"retrieve_conference", ui::tr("Retrieve to conference")});
  }
  return items;
}

// The supervisor cannot whisper to their own entry, and a host is not offered transfer, park or
// remove.
std::vector<WallboardMenuItem> WallboardScreenState::participantItems(const json& participant) const {
  std::vector<WallboardMenuItem> items;
  const bool host = wallboardFlag(participant, "host");
  if (wallboardText(participant, "extension") != in_.own_extension) {
    items.push_back({"conference_whisper", ui::tr("Whisper")});
  }
  if (wallboardFlag(participant, "muted")) {
    items.push_back({"conference_unmute", ui::tr("Unmute")});
  } else {
    items.push_back({"conference_mute", ui::tr("Mute")});
  }
  if (!host) {
    items.push_back({"conference_transfer", ui::tr("Transfer…")});
    items.push_back({"conference_park", ui::tr("Park")});
    items.push_back({"conference_remove", ui::tr("Remove")});
  }
  items.push_back({"conference_quality", ui::tr("Quality")});
  return items;
}

// Finds the row by its key in the snapshot as it is now, and does nothing if the call has ended
// meanwhile. While an error is shown the panels may be old, so no menu opens on them.
void WallboardScreenState::showCallMenu(const QString& key, qreal x, qreal y) {
  if (error_text_ || acting_ || menu_open_ || !snapshot_) return;
  const auto row = row_of_key(wallboardRows(*snapshot_, "activeCalls"), key.toStdString(), call_key);
  if (!row) return;
  // Set before the signals, so that a refresh caused by a handler is already held back. The row is
  // copied because a reply still under way may replace the snapshot.
  menu_open_ = true;
  menu_parked_ = false;
  menu_row_ = *row;
  const auto items = callMenuItems(menu_row_);
  if (trace()) {
    std::string values;
    for (const auto& i : items) values += (values.empty() ? "" : ",") + i.value;
    std::printf("QV_WALLBOARD menu x=%d y=%d items=%s\n", static_cast<int>(x), static_cast<int>(y), values.c_str());
    std::fflush(stdout);
  }
  emit menuOpenChanged();
  emit menuRequested(menu_list(items), x, y);
}

// Same steps as showCallMenu(), but with the parked key function and with menu_parked_ set, which
// makes menuClosed() pass the choice straight to act().
void WallboardScreenState::showParkedMenu(const QString& key, qreal x, qreal y) {
  if (error_text_ || acting_ || menu_open_ || !snapshot_) return;
  const auto row = row_of_key(wallboardRows(*snapshot_, "parked"), key.toStdString(), parked_key);
  if (!row) return;
  menu_open_ = true;
  menu_parked_ = true;
  menu_row_ = *row;
  emit menuOpenChanged();
  emit menuRequested(menu_list(parkedMenuItems(menu_row_)), x, y);
}

// Takes the chosen value, or an empty text if the menu was dismissed. The open flag is cleared
// first, because refresh() declines while it is set. Disposal is tested after the signal, since a
// handler may have caused it.
void WallboardScreenState::menuClosed(const QString& value) {
  if (!menu_open_) return;
  menu_open_ = false;
  emit menuOpenChanged();
  if (disposed_) return;
  const json row = menu_row_;
  const std::string chosen = value.toStdString();
  // Nothing was chosen, so the updates held back by the menu are fetched at once.
  if (chosen.empty()) return refresh();
  if (menu_parked_) return act(chosen, row);
  if (chosen == "participants") {
    // The conference row is kept for participantChosen(). The menu no longer counts as open, so
    // refreshes go on while this list is up, but the list itself stays as it was made here.
    participants_row_ = row;
    QVariantList entries;
    const std::vector<json> details = wallboardRows(row, "participantDetails");
    const std::vector<std::string> keys = list_keys(details, participant_key);
    for (size_t i = 0; i < details.size(); ++i) {
      const json& p = details[i];
      const std::string role = wallboardText(p, "role");
      entries.push_back(QVariantMap{
          {"key", q(keys[i])},
          {"id", q(wallboardText(p, "id"))},
          {"name", q(name(p.value("extension", json())))},
          {"detail", q(ui::tr("{arg0}{arg1}", {{"arg0", role}, {"arg1", wallboardFlag(p, "muted") ? ui::tr(" · Muted") : ""}}))},
          {"items", menu_list(participantItems(p))}});
    }
    participant_model_.setRows(entries);
    emit participantsRequested();
    return;
  }
  std::optional<std::string> sub;
  // The request is the opposite of the flag in the row the menu was opened on: a call shown as
  // recording sends "stop". It therefore agrees with the label the user saw.
  if (chosen == "record" || chosen == "conference_record") sub = wallboardFlag(row, "recording") ? "stop" : "start";
  act(chosen, row, std::nullopt, sub);
}

// Acts on the conference whose participants were listed last. act() compares the id with those in
// participantDetails to name the person in the question before removal.
void WallboardScreenState::participantChosen(const QString& value, const QString& participantId) {
  if (disposed_ || value.isEmpty()) return;
  act(value.toStdString(), participants_row_, participantId.toStdString());
}

// The callback is taken out and cleared before it runs, so a second answer does nothing.
void WallboardScreenState::confirmAnswered(bool yes) {
  if (!pending_confirm_) return;
  auto next = std::move(pending_confirm_);
  pending_confirm_ = nullptr;
  next(yes);
}

// Returns the error to show, or an empty text. On an error the pending callback stays in place and
// the user can try again; an accepted destination closes the dialog and continues the action. A
// blank input changes nothing.
QString WallboardScreenState::targetSelect(const QString& text) {
  if (!pending_target_) return {};
  const std::string chosen = trim(text.toStdString());
  if (chosen.empty()) return {};
  // Set only for "retrieve_to", so transfers and diverts are not compared with a parked number.
  if (target_parked_) {
    const std::string error = wallboardRetrieveError(*target_parked_, chosen);
    if (!error.empty()) {
      emit targetRejected(q(ui::tr(error)));
      return q(ui::tr(error));
    }
  }
  auto next = std::move(pending_target_);
  pending_target_ = nullptr;
  emit targetClosed();
  // The field is released a moment after the dialog has gone.
  QTimer::singleShot(in_.timings.target_release, this, [next, chosen] { next(chosen); });
  return {};
}

// Passes nullopt, which ends the action without a message. It waits as long as an accepted
// destination does, and acting_ stays set until then.
void WallboardScreenState::targetCancelled() {
  if (!pending_target_) return;
  auto next = std::move(pending_target_);
  pending_target_ = nullptr;
  QTimer::singleShot(in_.timings.target_release, this, [next] { next(std::nullopt); });
}

// Runs the cleanup prepared in send(); a second close finds no callback and returns.
void WallboardScreenState::qualityClosed() {
  if (!pending_quality_) return;
  auto next = std::move(pending_quality_);
  pending_quality_ = nullptr;
  next();
}

// The common end of an action. A text is translated and shown, while nullopt ends in silence, as
// after a cancel. acting_ must be cleared before refresh(), which would otherwise decline and
// leave the old rows.
void WallboardScreenState::finishAct(QPointer<WallboardScreenState> guard, std::optional<std::string> snack) {
  if (!guard || disposed_) return;
  if (snack && in_.messenger) in_.messenger->show(q(ui::tr(*snack)));
  if (trace()) {
    std::printf("QV_WALLBOARD acted snack=%s\n", snack ? snack->c_str() : "");
    std::fflush(stdout);
  }
  acting_ = false;
  refresh();
}

// Runs one action as a chain of callbacks: destination if needed, confirmation if needed, then
// send(). acting_ is set here and blocks further actions, menus and refreshes, so each branch
// added must lead to finishAct(). The row is copied into the callbacks, as a snapshot reply may
// arrive while a dialog waits.
void WallboardScreenState::act(const std::string& value, const json& row, const std::optional<std::string>& participant,
                               const std::optional<std::string>& sub) {
  if (acting_ || error_text_ || disposed_) return;
  acting_ = true;
  auto guard = QPointer(this);
  auto after_destination = [this, guard, value, row, participant, sub](std::optional<std::string> destination) {
    if (!guard || disposed_) return;
    // Needed here because "retrieve" does not pass through targetSelect(): an empty own extension,
    // or one equal to the parked number, ends the action with the reason as its message.
    if (value == "retrieve" || value == "retrieve_to") {
      const std::string error = wallboardRetrieveError(row, destination.value_or(""));
      if (!error.empty()) return finishAct(guard, error);
    }
    // Only ending a call, ending a conference and removing a participant set a title. An empty
    // title means no question, and the command is sent directly.
    std::string title, message;
    if (value == "drop") {
      title = "End call";
      message = name(row.value("from", json())) + " → " + name(row.value("to", json()));
    } else if (value == "conference_end") {
      title = "End conference";
      if (row.contains("participants") && row["participants"].is_array()) {
        for (const auto& p : row["participants"]) message += (message.empty() ? "" : ", ") + name(p);
      }
    } else if (value == "conference_remove") {
      title = "Remove";
      std::string extension;
      for (const auto& p : wallboardRows(row, "participantDetails")) {
        if (wallboardText(p, "id") == participant.value_or("")) {
          extension = wallboardText(p, "extension");
          break;
        }
      }
      // A participant without an extension is named by the id.
      message = name(extension.empty() ? json(participant.value_or("")) : json(extension));
    }
    if (title.empty()) return send(value, row, participant, sub, destination);
    // Stored before confirmRequested goes out, so that a handler which answers at once finds it.
    pending_confirm_ = [this, guard, value, row, participant, sub, destination](bool yes) {
      if (!guard || disposed_) return;
      if (!yes) return finishAct(guard, std::nullopt);
      send(value, row, participant, sub, destination);
    };
    emit confirmRequested(q(ui::tr(title)), q(message));
  };
  if (value == "retrieve") return after_destination(trim(in_.own_extension));
  if (!needs_target(value)) return after_destination(std::nullopt);
  // Cleared first; a row left from an earlier "retrieve_to" would otherwise restrict the targets
  // of a transfer.
  target_parked_.reset();
  if (value == "retrieve_to") target_parked_ = row;
  QVariantList agents;
  const std::string parked_number = trim(wallboardText(row, "number"));
  for (const auto& a : snapshot_ ? wallboardRows(*snapshot_, "agents") : std::vector<json>{}) {
    const std::string extension = wallboardText(a, "extension");
    // Leaves out suggestions that could not be accepted for a parked call: agents without an
    // extension and the parked number itself. Other actions list all agents.
    if (target_parked_ && (extension.empty() || extension == parked_number)) continue;
    agents.push_back(QVariantMap{{"extension", q(extension)}, {"name", q(name(extension))}});
  }
  pending_target_ = [this, guard, after_destination](std::optional<std::string> destination) {
    if (!guard || disposed_) return;
    if (!destination) return finishAct(guard, std::nullopt);
    after_destination(destination);
  };
  emit targetRequested(agents);
}

// Turns the choice into a command and judges the reply. "retrieve_to" goes out as "retrieve", as
// the two differ only in where the destination came from.
void WallboardScreenState::send(const std::string& value, json row, std::optional<std::string> participant,
                                std::optional<std::string> sub, std::optional<std::string> destination) {
  std::optional<std::string> slot;
  // The slot is passed only when the row has one that is not null, which keeps "no slot" apart
  // from an empty text.
  if (row.contains("slot") && !row["slot"].is_null()) slot = wallboardText(row, "slot");
  auto command = wallboardCommand(value == "retrieve_to" ? "retrieve" : value, row, participant, slot, sub, destination);
  // The command is built under the menu's name first, and only its action is then replaced.
  if (value == "retrieve_conference") command["action"] = "conference_retrieve";
  auto guard = QPointer(this);
  in_.repository->act(command, [this, guard, value, row, sub](Result<json> reply) {
    if (!guard || disposed_) return;
    if (!reply.ok()) return finishAct(guard, kSupervisorActionRefused);
    // Covers "record" and "conference_record". An accepted reply is not enough: it must hold a
    // boolean "recording" equal to the wanted state. After "start", a reply with false or without
    // the field is reported as refused.
    if (contains(value, "record")) {
      const auto it = reply.value().find("recording");
      const bool want = sub == "start";
      if (it == reply.value().end() || !it->is_boolean() || it->get<bool>() != want) {
        return finishAct(guard, kSupervisorActionRefused);
      }
    }
    // Covers "quality" and "conference_quality", where the reply is data to show. The action stays
    // open until the dialog is closed, so nothing refreshes behind it.
    if (contains(value, "quality")) {
      quality_ = std::make_unique<CallQualityDialog>(
          reply.value(), name(row.value("from", json())), name(row.value("to", json())),
          [guard](const json& v) { return guard ? guard->name(v) : wallboardText(v); });
      pending_quality_ = [this, guard] {
        if (!guard) return;
        // Ownership is released and the deletion left to the event loop, because QML may still be
        // using the dialog while it reports the close.
        if (quality_) quality_.release()->deleteLater();
        finishAct(guard, std::nullopt);
      };
      emit qualityRequested(quality_.get());
      return;
    }
    finishAct(guard, kSupervisorActionAccepted);
  });
}

}  // namespace quillon::ui
