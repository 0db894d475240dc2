/*
 * Holds the state of the favorites board and carries out its actions. load() fetches the directory
 * snapshot and sorts the favorites, refresh_lamps() fetches the SIP snapshot, and publish() turns
 * both into tiles, flags and texts for QML. Actions that change stored data go through
 * asynchronous inputs, and their answers check that the object still exists and is alive before
 * touching it. busy_ is shared by dialing, removing and switching the view, so one of these at a
 * time is under way.
 */
#include "ui/contacts/favorites_screen_state.h"

#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <cmath>

#include "ui/controls/contact_avatar_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// Accepts true or the integer 1, since flags may come in either form. A missing key, another
// number or a string such as "1" counts as false.
bool truthy(const json& o, const char* key) {
  if (!o.is_object() || !o.contains(key)) return false;
  const json& v = o[key];
  return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<int64_t>() == 1);
}

std::optional<int64_t> profile_of(const json& sip) {
  if (!sip.is_object() || !sip.contains("profileId") || !sip["profileId"].is_number_integer()) return std::nullopt;
  return sip["profileId"].get<int64_t>();
}

// An empty word stands for no row as well as for a row without a text state; tiles() shows both as
// unavailable.
std::string lamp_word(const std::optional<json>& row) {
  if (!row || !row->contains("blfState") || !(*row)["blfState"].is_string()) return {};
  return (*row)["blfState"].get<std::string>();
}

}  // namespace

// Worked example at scale 1, 400 by 400: three columns fit by width, but twelve tiles would then
// need four rows of 93.5, under the least height of 104. A fourth column makes it three rows of
// about 126.7, with an avatar of about 62.7.
FavoritesGrid favorites_grid(double width, double height, double scale) {
  // Scales below 1 are treated as 1, so tiles never shrink below their normal minimum.
  const double s = std::max(1.0, scale);
  const int max_columns = std::max(1, static_cast<int>(std::floor((width - 16) / (80 * s))));
  int columns = std::max(1, static_cast<int>(std::floor((width - 16) / (112 * s))));
  // Near normal text size a width of 300 gives two columns by the division and is raised to three.
  // max_columns still caps this, so a column keeps its minimum width.
  if (s <= 1.2 && width >= 300) columns = std::max(columns, 3);
  columns = std::min(columns, max_columns);
  const double least = 104 + 76 * (s - 1);
  const double usable = height - 8;
  // Height of one tile if twelve tiles in this many columns filled the usable height, with gaps of
  // 6 between rows. The division rounds up: 12 tiles in 5 columns take 3 rows.
  auto fit = [&](int cols) {
    const int rows = (12 + cols - 1) / cols;
    return (usable - 6 * (rows - 1)) / rows;
  };
  while (s <= 1.2 && columns < max_columns && fit(columns) < least) ++columns;
  // The least height wins over the fit, so a short window gets tiles that run past its height
  // rather than squashed ones.
  const double tile = std::max(least, std::min(144 * s, fit(columns)));
  return {columns, tile, std::clamp(tile - 8 - 20 * s - 36 * s, 36.0, 64.0)};
}

// The target is the index after the move: taking 1, 2, 3, 4 from 0 to 2 gives 2, 3, 1, 4. An index
// out of range returns the list unchanged.
std::vector<int64_t> move_favorite(std::vector<int64_t> ids, int from, int to) {
  const int n = static_cast<int>(ids.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return ids;
  const int64_t id = ids[static_cast<size_t>(from)];
  ids.erase(ids.begin() + from);
  ids.insert(ids.begin() + to, id);
  return ids;
}

// inputs.preferences is dereferenced here, so it must not be null. The other inputs tested in this
// file may be absent, and the action that needs one then does nothing or takes another path.
FavoritesScreenState::FavoritesScreenState(FavoritesInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), preferences_(*inputs_.preferences) {
  if (inputs_.lifecycle)
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, &FavoritesScreenState::lifecycle_changed);
  // An interval of zero or less means no polling; lamps are then refreshed after a load and on
  // pickup.
  if (inputs_.refresh_ms > 0) {
    refresh_.setInterval(inputs_.refresh_ms);
    connect(&refresh_, &QTimer::timeout, this, &FavoritesScreenState::refresh_lamps);
    refresh_.start();
  }
  load();
}

// Called after each change of state that the page shows. The rows are set every time, while the
// two signals go out only when update() reports a change.
void FavoritesScreenState::publish() {
  tile_model_.setRows(tiles());
  if (flags_.update({status(), list_view(), edit_mode(), busy(), can_reorder()})) emit flagsChanged();
  if (texts_.update({empty_text()})) emit textsChanged();
  static const bool trace_on = qEnvironmentVariableIsSet("QV_CONTACTS_TRACE");
  if (trace_on) trace();
}

void FavoritesScreenState::trace() {
  std::string text = "QV_FAVORITES status=" + status().toStdString() + " tiles=" + std::to_string(shown().size()) + "\n";
  for (const QVariant& t : tiles()) {
    const QVariantMap m = t.toMap();
    text += "QV_FAVORITES tile id=" + m["id"].toString().toStdString() + " name=" + m["name"].toString().toStdString() +
            " state=" + m["state"].toString().toStdString() + " ringing=" + (m["ringing"].toBool() ? "1" : "0") + "\n";
  }
  // Polling publishes again and again, so a block equal to the last one printed is dropped.
  if (text == last_trace_) return;
  last_trace_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
FavoritesScreenState::~FavoritesScreenState() {
  disposed_ = true;
  refresh_.stop();
}

void FavoritesScreenState::dispose() {
  disposed_ = true;
  // An open prefix dialog may still answer later; with the callback gone, pickupAnswered() ignores
  // it.
  pending_prefix_ = nullptr;
  refresh_.stop();
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
}

// The order of the tests decides: a failed reload leaves hosted_ as it was, so a board that was
// hosted goes on saying so instead of reporting the failure.
QString FavoritesScreenState::status() const {
  if (loading_) return QStringLiteral("loading");
  if (hosted_) return QStringLiteral("hosted");
  if (failed_) return QStringLiteral("failed");
  return QStringLiteral("shown");
}

// The trimmed query matches anywhere in the name or the favorite number, ignoring case. A blank
// query keeps all favorites.
std::vector<ContactSummary> FavoritesScreenState::shown() const {
  const QString query = QString::fromStdString(query_).trimmed().toLower();
  std::vector<ContactSummary> out;
  for (const auto& f : favorites_) {
    if (query.isEmpty() || QString::fromStdString(f.name()).toLower().contains(query) ||
        QString::fromStdString(f.favorite_number()).toLower().contains(query))
      out.push_back(f);
  }
  return out;
}

// A lamp needs a favorite with blf set and an account that is enabled, registered and has
// blfEnabled. The row must also have the same id and be marked blf and favorite but not presence.
// The first such row is taken.
std::optional<json> FavoritesScreenState::lamp(const ContactSummary& favorite) const {
  if (hosted_ || !favorite.blf || !truthy(sip_, "enabled") || !truthy(sip_, "registered") ||
      !truthy(sip_, "blfEnabled") || !sip_.contains("contacts") || !sip_["contacts"].is_array())
    return std::nullopt;
  for (const auto& row : sip_["contacts"]) {
    if (!row.is_object() || !row.contains("id") || !row["id"].is_number_integer()) continue;
    if (row["id"].get<int64_t>() == favorite.id && truthy(row, "blf") && truthy(row, "favorite") &&
        !truthy(row, "presence"))
      return row;
  }
  return std::nullopt;
}

bool FavoritesScreenState::ringing(const ContactSummary& favorite) const {
  return QString::fromStdString(lamp_word(lamp(favorite))).toLower() == QLatin1String("ringing");
}

QVariantList FavoritesScreenState::tiles() const {
  QVariantList out;
  // While picking, no tile is marked as ringing, in line with dial(), which refuses a pickup in
  // that mode.
  const bool picking = inputs_.picking && inputs_.picking();
  for (const auto& f : shown()) {
    const auto row = lamp(f);
    const std::string word = lamp_word(row);
    QVariantMap tile{{"id", static_cast<qlonglong>(f.id)},
                     {"name", QString::fromStdString(f.name())},
                     {"number", QString::fromStdString(f.favorite_number())},
                     {"blf", f.blf},
                     {"lamp", QString::fromStdString(word)},
                     {"ringing", !picking && ringing(f)}};
    // The lamp entry keeps the raw word and state carries its translation. A favorite without blf
    // has an empty state, not "Unavailable".
    tile["state"] = f.blf ? QString::fromStdString(ui::tr(word.empty() ? "Unavailable" : word)) : QString();
    tile["photo"] = f.image_bytes && !f.image_bytes->empty()
                        ? register_avatar_image(QByteArray(reinterpret_cast<const char*>(f.image_bytes->data()),
                                                           static_cast<qsizetype>(f.image_bytes->size())))
                              .toString()
                        : QString();
    out.push_back(tile);
  }
  return out;
}

QString FavoritesScreenState::empty_text() const {
  if (!shown().empty()) return {};
  return QString::fromStdString(
      ui::tr(QString::fromStdString(query_).trimmed().isEmpty() ? "Add a favorite to get started" : "No matching favorites"));
}

void FavoritesScreenState::setQuery(const QString& text) {
  if (text.toStdString() == query_) return;
  query_ = text.toStdString();
  publish();
}

void FavoritesScreenState::message(const std::string& english) {
  if (alive() && inputs_.show_message) inputs_.show_message(QString::fromStdString(ui::tr(english)));
}

// Each load takes a new generation number, so when two overlap the answer to the older one is
// dropped, whichever arrives first. Preferences are read before the snapshot because sorting the
// favorites depends on the saved order.
void FavoritesScreenState::load() {
  if (!alive() || !inputs_.snapshots) return;
  const int generation = ++generation_;
  preferences_.load();
  inputs_.snapshots->invalidate();
  inputs_.snapshots->directory_snapshot([this, guard = QPointer(this), generation](const Outcome<UiSnapshot>& r) {
    if (!guard || !alive() || generation != generation_) return;
    loading_ = false;
    // After a failure the earlier favorites and groups are kept; just the status tells of it.
    if (!r.ok()) {
      failed_ = true;
      return publish();
    }
    failed_ = false;
    const UiSnapshot& s = r.value();
    hosted_ = !s.hosted_profiles.empty();
    favorites_ = hosted_ ? std::vector<ContactSummary>{} : preferences_.sorted(s.contacts);
    groups_.clear();
    for (const auto& g : s.groups)
      if (g.name != "CSV") groups_.push_back(g);
    publish();
    refresh_lamps();
  });
}

void FavoritesScreenState::refresh_lamps() {
  if (!alive() || !inputs_.sip_snapshot) return;
  // Polling ticks are skipped while the app is not resumed; coming back runs load(), which
  // refreshes the lamps again.
  if (inputs_.lifecycle && inputs_.lifecycle->state() != AppLifecycle::kResumed) return;
  inputs_.sip_snapshot([this, guard = QPointer(this)](Result<json> r) {
    if (!guard || !alive()) return;
    // A failed refresh counts as an empty snapshot.
    sip_ = r.ok() && r.value().is_object() ? r.value() : json::object();
    publish();
  });
}

void FavoritesScreenState::lifecycle_changed(AppLifecycle state) {
  if (!alive()) return;
  if (state == AppLifecycle::kResumed) return load();
  // Lamps would go stale in the background, so they are cleared at once rather than left showing
  // an old ringing state.
  sip_ = json::object();
  publish();
}

// Looks among the favorites that pass the current query, so a tile that was just filtered out can
// no longer be acted on.
std::optional<ContactSummary> FavoritesScreenState::at(qlonglong id) const {
  for (const ContactSummary& f : shown())
    if (f.id == id) return f;
  return std::nullopt;
}

void FavoritesScreenState::tap(qlonglong id) {
  const auto f = at(id);
  if (!f || busy_) return;
  if (edit_mode_) return open_edit(f);
  dial(*f, false);
}

void FavoritesScreenState::pickUp(qlonglong id) {
  if (const auto f = at(id)) dial(*f, true);
}

// Places a plain call at once, or a pickup after a fresh look at the lamp. busy_ is set here, and
// the paths that end the attempt must go through finish(), or the board would stay locked for
// further actions.
void FavoritesScreenState::dial(const ContactSummary& favorite, bool pickup) {
  if (!alive() || busy_ || hosted_ || !inputs_.call) return;
  busy_ = true;
  publish();
  auto guard = QPointer(this);
  auto finish = [this, guard] {
    if (!guard || !alive()) return;
    busy_ = false;
    publish();
  };
  auto place = [this, guard, finish](const std::string& number, const std::string& name) {
    inputs_.call(number, name, [finish](Status) { finish(); });
  };
  if (!pickup) return place(favorite.favorite_number(), favorite.name());
  if (inputs_.picking && inputs_.picking()) return finish();
  // The account is noted before the new snapshot replaces sip_. If the account has changed since,
  // or the extension has stopped ringing, nothing is dialed, as the pickup would go through a
  // different account or reach no call.
  const auto remembered = profile_of(sip_);
  if (!inputs_.sip_snapshot) return finish();
  inputs_.sip_snapshot([this, guard, favorite, remembered, place, finish](Result<json> r) {
    if (!guard || !alive()) return;
    sip_ = r.ok() && r.value().is_object() ? r.value() : json::object();
    publish();
    const auto now = profile_of(sip_);
    if (!remembered || now != remembered || !ringing(favorite)) {
      message("This extension is no longer ringing on the selected account");
      return finish();
    }
    const std::string prefix = preferences_.prefix(*remembered);
    if (prefix.empty()) {
      // busy_ is released before asking for a prefix. The pickup is not resumed after the answer;
      // the user has to start it again.
      finish();
      return pickupSettings();
    }
    const auto destination = favoritePickupDestination(prefix, favorite.favorite_number());
    if (!destination.ok()) {
      message("Check the pickup prefix and extension number");
      return finish();
    }
    place(destination.value(), favorite.name());
  });
}

void FavoritesScreenState::pickupSettings() {
  if (!alive()) return;
  const auto id = profile_of(sip_);
  if (hosted_ || !truthy(sip_, "enabled") || !id || *id < 1) return message("Select a SIP account to configure call pickup");
  // No value means the dialog was cancelled and nothing is saved. An empty text is an answer, and
  // removes the account's prefix.
  auto answered = [this, guard = QPointer(this), id](std::optional<std::string> prefix) {
    if (!guard || !alive() || !prefix) return;
    FavoritesPreferences::Change change;
    change.profile_id = *id;
    change.prefix = *prefix;
    preferences_.save(change, [this, guard](Status s) {
      if (!guard || !alive()) return;
      if (!s.ok()) message("Unable to save pickup settings");
      publish();
    });
  };
  // With a dialog input the answer comes straight to the callback. Otherwise the callback is
  // parked in pending_prefix_ and the signal asks the page for a dialog, so it has to be stored
  // before the signal goes out.
  if (inputs_.pickup_dialog) return inputs_.pickup_dialog(preferences_.prefix(*id), answered);
  pending_prefix_ = answered;
  emit pickupDialogRequested(QString::fromStdString(preferences_.prefix(*id)));
}

void FavoritesScreenState::pickupAnswered(const QVariant& prefix) {
  // Taking the callback out first makes a second answer to the same dialog do nothing.
  auto pending = std::exchange(pending_prefix_, nullptr);
  if (!pending) return;
  pending(prefix.isValid() && !prefix.isNull() ? std::optional<std::string>(prefix.toString().toStdString())
                                               : std::nullopt);
}

// The favorite stays on the board until the command succeeds and load() brings the new list; a
// failure just shows a message and frees the board.
void FavoritesScreenState::remove(qlonglong id) {
  const auto f = at(id);
  if (!f || busy_ || !inputs_.sip_command) return;
  busy_ = true;
  publish();
  nlohmann::ordered_json command;
  command["op"] = "contact";
  command["contactId"] = f->id;
  command["feature"] = "favorite";
  command["enabled"] = false;
  inputs_.sip_command(command, [this, guard = QPointer(this)](Result<json> r) {
    if (!guard || !alive()) return;
    busy_ = false;
    if (!r.ok()) {
      message("Unable to remove favorite");
      return publish();
    }
    load();
    if (inputs_.changed) inputs_.changed();
  });
}

void FavoritesScreenState::edit(qlonglong id) {
  if (const auto f = at(id); f && !busy_) open_edit(f);
}

void FavoritesScreenState::add() {
  if (!busy_ && !hosted_) open_edit(std::nullopt);
}

void FavoritesScreenState::open_edit(const std::optional<ContactSummary>& favorite) {
  if (!alive() || !inputs_.push_edit) return;
  EditContactInputs in;
  // Without a favorite the editor starts from a new contact, and only then is it given the way to
  // choose an existing one.
  in.contact = favorite ? *favorite : new_contact({});
  in.repository = inputs_.snapshots;
  in.groups = groups_;
  in.quick_favorite = true;
  if (!favorite) in.choose_contact = inputs_.choose_contact;
  // Closing the editor without saving changes nothing. After a save the board reloads before
  // others are told through changed.
  inputs_.push_edit(std::move(in), [this, guard = QPointer(this)](bool saved) {
    if (!guard || !alive() || !saved) return;
    load();
    if (inputs_.changed) inputs_.changed();
  });
}

void FavoritesScreenState::toggleEditMode() {
  if (busy_) return;
  edit_mode_ = !edit_mode_;
  publish();
}

void FavoritesScreenState::toggleView() {
  if (busy_) return;
  busy_ = true;
  publish();
  FavoritesPreferences::Change change;
  // The new view is shown after the write succeeds, since save() updates list_view() just before
  // it calls back. A failed write leaves the old view.
  change.list_view = !preferences_.list_view();
  preferences_.save(change, [this, guard = QPointer(this)](Status s) {
    if (!guard || !alive()) return;
    if (!s.ok()) message("Unable to save favorites view");
    busy_ = false;
    publish();
  });
}

void FavoritesScreenState::reorder() {
  if (busy_ || !can_reorder() || !inputs_.reorder) return;
  // The whole favorites list is handed over, not the filtered one. An answer without an order
  // means the user left, and nothing is saved.
  inputs_.reorder(favorites_, [this, guard = QPointer(this)](std::optional<std::vector<int64_t>> order) {
    if (!guard || !alive() || !order) return;
    FavoritesPreferences::Change change;
    change.order = *order;
    preferences_.save(change, [this, guard](Status s) {
      if (!guard || !alive()) return;
      if (!s.ok()) {
        message("Unable to save favorite order");
      } else {
        // By now save() has adopted the new order, so sorting the favorites in hand is enough and
        // no new snapshot is needed.
        favorites_ = preferences_.sorted(favorites_);
      }
      publish();
    });
  });
}

QVariantMap FavoritesScreenState::grid(double width, double height, double scale) const {
  const FavoritesGrid g = favorites_grid(width, height, scale);
  return {{"columns", g.columns}, {"tileHeight", g.tile_height}, {"avatar", g.avatar}};
}

}  // namespace quillon::ui
