/*
 * Keeps the recents list: it loads the local history and, when there is a repository for it, the
 * hosted one, merges them, applies search and filter, and publishes the rows to the view. Loads
 * end in rebuild(), which works out the shown rows from the latest answers, refreshes an open
 * detail page and then calls publish(). Rows are addressed by a key and looked up again when acted
 * on, because their ids can change between loads. Callbacks first test a guarded pointer, since
 * answers can arrive after the object is gone, and dispose() disconnects the shared sources.
 */
#include "ui/recents/recents_screen_state.h"

#include <QDateTime>
#include <QJSEngine>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ui/calls/dial_link.h"
#include "ui/platform/ui_error_text.h"
#include "ui/domain/contact_identity.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/presence_display.h"
#include "ui/platform/user_facing_error.h"
#include "ui/recents/recent_detail_state.h"

namespace quillon::ui {

namespace {

std::string lower(std::string text) {
  // Goes through QString so that letters outside ASCII are lowered too, for names in other
  // scripts.
  return QString::fromStdString(text).toLower().toStdString();
}

// Judged by the first leg alone, and false for a row without legs. row_map() relies on this before
// it reads legs.front() for the duration.
bool connected(const RecentSummary& row) {
  if (row.legs.empty()) return false;
  const CallLeg& first = row.legs.front();
  return first.type != 2 && (first.duration > 0 || first.duration_known);
}

DateTime now() { return DateTime{QDateTime::currentMSecsSinceEpoch(), false}; }

// Whole-program tests read each new list of rows from standard output.
bool trace_rows() {
  // The environment is read once, at the first call; setting the variable later has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_RECENTS_TRACE");
  return on;
}

}  // namespace

const char* call_type_text(int64_t type) {
  // Type 1 is incoming and 2 is missed; any other value reads as outgoing, here and in the icon
  // below.
  return type == 1 ? "Incoming call" : type == 2 ? "Missed call" : "Outgoing call";
}

const char* call_type_icon(int64_t type) {
  return type == 1 ? "call_received" : type == 2 ? "call_missed" : "call_made";
}

std::string sip_message_label(const std::string& text) {
  std::string s = trimmed(text);
  // The scheme is recognised in the lowered copy but cut from the original, so "SIP:Bob@host"
  // becomes "Bob" with its capital kept.
  const std::string low = lower(s);
  if (low.rfind("sips:", 0) == 0) s = s.substr(5);
  else if (low.rfind("sip:", 0) == 0) s = s.substr(4);
  // Only the escaped "#" is decoded, so "201%23" becomes "201#"; other escapes stay as they are.
  for (size_t at = s.find("%23"); at != std::string::npos; at = s.find("%23", at + 1)) s.replace(at, 3, "#");
  s = s.substr(0, s.find('@'));
  return s.substr(0, s.find(';'));
}

RecentsScreenState::RecentsScreenState(RecentsInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), call_destination_(inputs_.call_destination) {
  // A waiting call changes the row icon and the pick mode, which rebuild() publishes; no history
  // needs loading for that.
  if (call_destination_) connect(call_destination_.data(), &ObservableCall::changed, this, &RecentsScreenState::rebuild);
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      if (state == AppLifecycle::kResumed) refreshHistory();
    });
  }
  if (inputs_.gateway) connect(inputs_.gateway, &NativeCallGateway::callCollection, this, [this] { refreshLocal(); });
  // Called with the repository already in the inputs, so it connects to it without loading. The
  // first load is the refreshHistory() at the end, after the timer is running.
  set_hosted(inputs_.hosted);
  timer_.setInterval(inputs_.reload_interval);
  connect(&timer_, &QTimer::timeout, this, &RecentsScreenState::tick);
  timer_.start();
  refreshHistory();
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
RecentsScreenState::~RecentsScreenState() {
  disposed_ = true;
  timer_.stop();
}

void RecentsScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.stop();
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  if (inputs_.gateway) disconnect(inputs_.gateway, nullptr, this, nullptr);
  if (call_destination_) disconnect(call_destination_.data(), nullptr, this, nullptr);
  if (hosted_repo_) disconnect(hosted_repo_.data(), nullptr, this, nullptr);
}

void RecentsScreenState::set_hosted(HostedCallHistoryRepository* hosted) {
  // Nothing to do when the repository is unchanged. A null one is let through while inputs_.hosted
  // is still set: the tracked pointer then went null by itself, and the hosted rows left behind
  // have to be dropped by a reload.
  if (hosted_repo_ == hosted && (hosted || !inputs_.hosted)) return;
  // Worked out before the two fields are overwritten. It is false for the constructor's call,
  // which does its own first load.
  const bool moved = hosted_repo_ != nullptr || hosted != inputs_.hosted;
  if (hosted_repo_) disconnect(hosted_repo_.data(), nullptr, this, nullptr);
  hosted_repo_ = hosted;
  inputs_.hosted = hosted;
  if (hosted_repo_) connect(hosted_repo_.data(), &HostedCallHistoryRepository::changed, this, &RecentsScreenState::refreshHistory);
  if (moved && alive()) refreshHistory();
}

void RecentsScreenState::tick() {
  // The periodic reload also pauses while everything is being deleted, while the app is paused and
  // while another page is in front. It reads local history only.
  if (!alive() || deleting_all_) return;
  if (inputs_.lifecycle && inputs_.lifecycle->state() == AppLifecycle::kPaused) return;
  if (!route_current()) return;
  loadLocal();
}

void RecentsScreenState::refreshHistory() {
  if (!alive()) return;
  loadLocal();
  loadHosted();
}

void RecentsScreenState::refreshLocal() {
  if (alive()) loadLocal();
}

void RecentsScreenState::realtime_change(const QString& table) {
  // One table concerns this list, and its changes reload the hosted side alone.
  if (alive() && table == QLatin1String("rt_call_log")) loadHosted();
}

void RecentsScreenState::loadLocal() {
  // Each load takes the next number and an answer is used only if its number is still the latest.
  // With loads 1 and 2 under way, the answer to 1 finds 2 and is dropped, so an old list can't
  // replace a newer one.
  const int generation = ++local_generation_;
  inputs_.snapshots->invalidate();
  inputs_.snapshots->history_snapshot([this, guard = QPointer(this), generation](const Outcome<UiSnapshot>& r) {
    // The guard comes first: if the object is gone, reading any member through this would be
    // invalid.
    if (!guard || !alive() || generation != local_generation_) return;
    if (!r.ok()) {
      // The old rows are dropped on failure, so the list shows the error state unless a merged
      // list can be shown.
      local_.reset();
      local_failed_ = true;
      return rebuild();
    }
    local_failed_ = false;
    local_ = r.value();
    // Stays 0 for an empty history, and that 0 is reported too.
    int64_t highest = 0;
    for (const auto& row : local_->recents) highest = std::max(highest, row.id);
    rebuild();
    if (!inputs_.on_history_shown) return;
    // After the frame that shows the rows.
    QTimer::singleShot(0, this, [this, highest] {
      if (alive() && route_current() && inputs_.on_history_shown) inputs_.on_history_shown(highest);
    });
  });
}

void RecentsScreenState::loadHosted() {
  // Counted up even without a repository, so an answer still on its way from a previous one is
  // discarded.
  const int generation = ++hosted_generation_;
  if (!hosted_repo_) {
    hosted_pending_ = false;
    hosted_.reset();
    return rebuild();
  }
  hosted_pending_ = true;
  // Publishes the loading state before the request goes out; the answer below may come at any time
  // and rebuilds again.
  rebuild();
  hosted_repo_->recents([this, guard = QPointer(this), generation](Result<HostedCallHistory> r) {
    if (!guard || !alive() || generation != hosted_generation_) return;
    hosted_pending_ = false;
    // Any failure: the local list alone, without a message.
    if (r.ok()) hosted_ = std::move(r.value());
    else hosted_.reset();
    rebuild();
  });
}

bool RecentsScreenState::matches(const RecentSummary& row) const {
  // Search and filter must both match. The needle is trimmed and lowered, and an empty one matches
  // every row; otherwise it must occur in the name or in the number as stored.
  const std::string needle = lower(trimmed(search_.toStdString()));
  if (!needle.empty() && lower(row.name).find(needle) == std::string::npos &&
      lower(row.number).find(needle) == std::string::npos)
    return false;
  if (filter_ == QLatin1String("missed")) return row.has_missed;
  if (filter_ == QLatin1String("recorded")) return row.has_recording;
  return true;
}

void RecentsScreenState::rebuild() {
  if (!alive()) return;
  if (hosted_) {
    // Hosted rows are merged with an empty snapshot when the local history is missing, so they are
    // shown even if the local load failed.
    merged_ = merged_call_history(hosted_->rows, hosted_->hosted_ids_by_row, local_ ? *local_ : UiSnapshot{});
  } else {
    merged_.reset();
  }
  shown_.clear();
  const std::vector<RecentSummary>* source = merged_ ? &merged_->rows : local_ ? &local_->recents : nullptr;
  if (source) {
    for (const auto& row : *source)
      if (matches(row)) shown_.push_back(row);
  }
  if (trace_rows()) trace();
  if (detail_) {
    // The open page's row is looked up in the unfiltered list, so a search that hides it doesn't
    // stop its updates. If the row is gone, the page keeps what it last showed.
    if (auto now = row_with_key(detail_key_)) detail_->set_row(*now);
  }
  publish();
}

void RecentsScreenState::publish() {
  // The model is filled before the signals go out, so a view that reacts to a new state finds the
  // rows already in place.
  row_model_.setRows(rows());
  if (texts_.update({search_text(), filter(), empty_text(), destination_icon()})) emit textsChanged();
  if (flags_.update({delete_all_running(), list_state(), merged(), selecting()})) emit flagsChanged();
}

// Merged and local lists use different prefixes, so a key taken from one kind of list finds
// nothing in the other.
std::string RecentsScreenState::row_key(const RecentSummary& row) const {
  const std::string identity = contact_identity(row.number);
  if (!merged_) {
    // A local row takes the id of its newest call, so a new call renames
    // it; what it groups (account, profile, contact) stays.
    if (identity.empty()) return "local:" + std::to_string(row.id);
    // Account 2, profile 1 and a given contact make "local:2:1:" followed by that contact's
    // identity, so the same contact under another account stays a separate row.
    return "local:" + std::to_string(row.account_id) + ":" + std::to_string(row.profile_id) + ":" + identity;
  }
  // Merged rows are numbered afresh by every merge; their contact stays.
  return identity.empty() ? "merged:" + std::to_string(row.id) : "contact:" + identity;
}

std::optional<RecentSummary> RecentsScreenState::row_with_key(const std::string& key) const {
  // Searches the full list rather than the shown rows, so a menu or page still finds its row after
  // the filter has changed.
  const std::vector<RecentSummary>* source = merged_ ? &merged_->rows : local_ ? &local_->recents : nullptr;
  if (!source) return std::nullopt;
  for (const auto& row : *source) {
    if (row_key(row) == key) return row;
  }
  return std::nullopt;
}

void RecentsScreenState::delete_key(const std::string& key, std::function<void(Status)> done) {
  // Looked up at the moment of deletion, because the row's id may have changed since the menu or
  // page was opened. A row that has vanished is reported as an error.
  const std::optional<RecentSummary> row = row_with_key(key);
  if (!row) return done(AppError::of(AppError::Kind::kOther, "The call history row is no longer there."));
  delete_row(*row, std::move(done));
}

void RecentsScreenState::trace() {
  std::string text = "QV_RECENTS compact=" + std::to_string(compact() ? 1 : 0) + " state=" +
                     list_state().toStdString() + " rows=" + std::to_string(shown_.size()) + "\n";
  for (const auto& row : shown_) {
    text += "QV_RECENTS row id=" + std::to_string(row.id) + " type=" + std::to_string(row.type) +
            " missed=" + std::to_string(row.has_missed ? 1 : 0) +
            " recorded=" + std::to_string(row.has_recording ? 1 : 0) + " number=" + row.number + "\n";
  }
  // Rebuilds are frequent, so text equal to the last output is not printed again.
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  // Flushed by hand, because output to a pipe is otherwise held back in a buffer and the reading
  // test would wait for it.
  std::fflush(stdout);
}

QString RecentsScreenState::list_state() const {
  // The order decides what the user sees. A pending hosted load hides everything else; after that
  // the local failure and local loading count only without a merged list, since merged rows can be
  // shown without them.
  if (hosted_pending_) return QStringLiteral("loading");
  if (!merged_) {
    if (local_failed_) return QStringLiteral("error");
    if (!local_) return QStringLiteral("loading");
  }
  return shown_.empty() ? QStringLiteral("empty") : QStringLiteral("rows");
}

QString RecentsScreenState::empty_text() const {
  // Depends on the filter alone; a search without hits gets the same sentence.
  const char* text = filter_ == QLatin1String("recorded") ? "No recorded calls"
                     : filter_ == QLatin1String("missed") ? "No missed calls"
                                                           : "No recent calls";
  return QString::fromStdString(ui::tr(text));
}

QString RecentsScreenState::destination_icon() const {
  return QString::fromStdString(callDestinationIcon(call_destination_ ? call_destination_->value() : std::nullopt));
}

QVariantMap RecentsScreenState::row_map(const RecentSummary& row, int index) const {
  const std::string number_label = sip_message_label(row.number);
  const std::string display = row.name.empty() ? number_label : sip_message_label(row.name);
  const bool is_connected = connected(row);
  std::vector<std::string> parts;
  // The number is left out when it already serves as the title. "Alice" with number 201 and line
  // "Sales" gives "201 · Sales", while the same row without a name gives just "Sales".
  if (display != number_label) parts.push_back(number_label);
  if (!row.line_label.empty()) parts.push_back(row.line_label);
  std::string subtitle;
  for (const auto& p : parts) subtitle += (subtitle.empty() ? "" : " · ") + p;
  // The count is added from two calls up, as in "Alice (3)".
  const std::string title =
      row.count > 1 ? ui::tr("{arg0} ({arg1})", {{"arg0", display}, {"arg1", std::to_string(row.count)}}) : display;
  const std::string date =
      short_date(row.date, current_localizations(), now(), platform_uses_24_hour_clock());
  (void)index;
  return {
      {"itemKey", QString::fromStdString(row_key(row))},
      {"id", QVariant::fromValue<qlonglong>(row.id)},
      {"key", QString::fromStdString("hosted-recent-" + std::to_string(row.id) + "-" + row.number)},
      {"title", QString::fromStdString(title)},
      {"displayName", QString::fromStdString(display)},
      {"name", QString::fromStdString(row.name)},
      {"number", QString::fromStdString(row.number)},
      {"numberLabel", QString::fromStdString(number_label)},
      {"subtitle", QString::fromStdString(subtitle)},
      // The compact row: the call type when the name is the number, else the number.
      {"compactSubtitle", QString::fromStdString(display == number_label ? ui::tr(call_type_text(row.type)) : number_label)},
      {"avatarUrl", QString::fromStdString(row.avatar_url)},
      {"type", QVariant::fromValue<qlonglong>(row.type)},
      {"typeIcon", QString::fromLatin1(call_type_icon(row.type))},
      {"typeLabel", QString::fromStdString(ui::tr(call_type_text(row.type)))},
      {"missed", row.type == 2},
      {"connected", is_connected},
      {"duration", is_connected ? QString::fromStdString(format_call_duration(row.legs.front().duration)) : QString()},
      {"dateLabel", QString::fromStdString(date)},
      {"hasRecording", row.has_recording},
  };
}

QVariantList RecentsScreenState::rows() const {
  QVariantList out;
  for (size_t i = 0; i < shown_.size(); ++i) out.push_back(row_map(shown_[i], static_cast<int>(i)));
  return out;
}

void RecentsScreenState::setSearchText(const QString& text) {
  // The compact form ignores search and filter changes.
  if (text == search_ || compact()) return;
  search_ = text;
  rebuild();
}

void RecentsScreenState::setFilter(const QString& filter) {
  if (filter == filter_ || compact()) return;
  // Unknown names are refused, so a mistyped filter can't silently act as "all" in matches().
  if (filter != QLatin1String("all") && filter != QLatin1String("missed") && filter != QLatin1String("recorded")) return;
  filter_ = filter;
  rebuild();
}

void RecentsScreenState::showAllRecents() {
  if (inputs_.on_show_all) inputs_.on_show_all();
}

void RecentsScreenState::show_snack(const std::string& english) {
  if (alive() && inputs_.messenger) inputs_.messenger->show(QString::fromStdString(ui::tr(english)));
}

void RecentsScreenState::tapKey(const QString& key) {
  if (!alive()) return;
  const std::optional<RecentSummary> found = row_with_key(key.toStdString());
  if (!found) return;
  const RecentSummary row = *found;
  // The same tap has three meanings, tested in this order: the compact form hands the number to
  // its picker, a waiting call takes the row as its destination, and otherwise the detail page
  // opens.
  if (compact()) {
    if (!trimmed(row.number).empty()) inputs_.on_pick_number(row.number);
    return;
  }
  if (selecting()) return call(row, false);
  if (!inputs_.push_detail) return;
  // Remembered from before the page opens, because the list may gain or lose its hosted part
  // meanwhile. It decides whether a deletion reloads both histories or just the local one.
  const bool was_merged = merged();
  QObject* detail = make_detail(row);
  inputs_.push_detail(detail, [this, guard = QPointer(this), detail = QPointer(detail), was_merged](bool deleted) {
    // Released when the page closes, whether or not anything was deleted. The pointer is guarded
    // because the list, as parent, may have destroyed it already.
    if (detail) detail->deleteLater();
    if (!guard || !alive() || !deleted) return;
    if (was_merged) refreshHistory();
    else refreshLocal();
  });
}

QObject* RecentsScreenState::make_detail(const RecentSummary& row) {
  const std::string key = row_key(row);
  RecentDetailInputs in;
  in.row = row;
  // Deletion goes by key, so it acts on the row as it is by then. The call action below keeps a
  // copy of the row as it was when the page opened.
  in.on_delete = [guard = QPointer(this), key](std::function<void(Status)> done) {
    if (!guard || !guard->alive()) return done(Ok{});
    guard->delete_key(key, std::move(done));
  };
  in.on_call = [guard = QPointer(this), row](bool video) {
    if (guard) guard->call(row, video);
  };
  in.call_destination = call_destination_;
  in.messenger = inputs_.messenger;
  in.player = inputs_.player;
  // The list is the parent, so a page state that is never released otherwise goes with it at the
  // latest.
  auto* detail = new RecentDetailState(std::move(in), this);
  // Only the page opened last is kept up to date by rebuild().
  detail_ = detail;
  detail_key_ = key;
  return detail;
}

void RecentsScreenState::swipeDelete(const QString& key) {
  // Swiping deletes rows of a merged list only; for a purely local one it does nothing.
  if (!alive() || !merged()) return;
  delete_key(key.toStdString(), [this, guard = QPointer(this)](Status s) {
    if (!guard || !alive()) return;
    if (!s.ok() && inputs_.messenger) inputs_.messenger->show(QString::fromStdString(ui::tr(userFacingError(s.error()))));
    // Reloads after a failure too, since part of a merged row may be deleted already and the list
    // must show what is left.
    refreshHistory();
  });
}

void RecentsScreenState::delete_row(const RecentSummary& row, std::function<void(Status)> done) {
  if (merged_) return delete_merged(row, std::move(done));
  inputs_.snapshots->delete_recent_call(row.id, [done = std::move(done)](const Outcome<Done>& r) {
    if (!r.ok()) return done(app_error(r.error()));
    done(Ok{});
  });
}

void RecentsScreenState::delete_merged(const RecentSummary& row, std::function<void(Status)> done) {
  std::vector<std::string> hosted_ids;
  std::vector<int64_t> local_ids;
  if (merged_) {
    // The id maps belong to the current merge, whose row numbers are renewed each time, so the row
    // must come from that same merge. An id missing from a map just gives an empty list.
    if (auto it = merged_->hosted_ids_by_row.find(row.id); it != merged_->hosted_ids_by_row.end()) hosted_ids = it->second;
    if (auto it = merged_->local_ids_by_row.find(row.id); it != merged_->local_ids_by_row.end()) local_ids = it->second;
  }
  auto locals = std::make_shared<std::vector<int64_t>>(std::move(local_ids));
  // The hosted calls go first and the local ones only after that succeeds, so a refusal by the
  // portal leaves the local calls in place.
  auto then_local = [this, guard = QPointer(this), locals, done](Result<Ok> r) mutable {
    if (!r.ok()) return done(r.error());
    if (!guard) return done(Ok{});
    delete_local_ids(locals, 0, std::move(done));
  };
  // With nothing hosted to delete the local step runs directly, as if the portal had agreed.
  if (hosted_ids.empty() || !hosted_repo_) return then_local(Ok{});
  hosted_repo_->deleteCalls(std::move(hosted_ids), std::move(then_local));
}

void RecentsScreenState::delete_local_ids(std::shared_ptr<std::vector<int64_t>> ids, size_t next,
                                          std::function<void(Status)> done) {
  // Deletes one call at a time and starts the next from the answer to the last. For ids 7 and 9 it
  // deletes 7, then 9, then finds next at 2 and reports success. An empty list succeeds at once,
  // and the first failure ends the run with earlier deletions kept.
  if (next >= ids->size()) return done(Ok{});
  inputs_.snapshots->delete_recent_call(
      (*ids)[next], [this, guard = QPointer(this), ids, next, done = std::move(done)](const Outcome<Done>& r) mutable {
        if (!r.ok()) return done(app_error(r.error()));
        if (!guard) return done(Ok{});
        delete_local_ids(ids, next + 1, std::move(done));
      });
}

void RecentsScreenState::deleteAllRecents() {
  if (!alive() || deleting_all_) return;
  // Set before the question is asked, so a second request is ignored and the periodic reload stays
  // off while the dialog is open.
  deleting_all_ = true;
  publish();
  auto answered = [this, guard = QPointer(this)](bool yes) {
    if (!guard || !alive()) return;
    if (!yes) return finish_delete_all(false);
    // The history is read again after the answer, so calls that came in while the question was
    // open are included.
    inputs_.snapshots->invalidate();
    inputs_.snapshots->history_snapshot([this, guard](const Outcome<UiSnapshot>& snap) {
      if (!guard || !alive()) return;
      if (!snap.ok()) {
        show_snack("Unable to delete call history");
        // Passing true makes the list reload even after a failure, so it shows what is really
        // there.
        return finish_delete_all(true);
      }
      const UiSnapshot snapshot = snap.value();
      auto fail_or_go = [this, guard](Status s) {
        if (!guard || !alive()) return;
        if (!s.ok()) show_snack("Unable to delete call history");
        finish_delete_all(true);
      };
      auto delete_locals = [this, guard, fail_or_go](std::vector<int64_t> ids) {
        if (!guard || !alive()) return;
        delete_local_ids(std::make_shared<std::vector<int64_t>>(std::move(ids)), 0, fail_or_go);
      };
      // With a hosted profile only the extension's own rows go, and the
      // portal's history in one request.
      if (!hosted_repo_ || snapshot.hosted_profiles.empty()) {
        // Without a hosted profile the snapshot's own rows are taken, whatever the current search
        // or filter hides.
        std::vector<int64_t> ids;
        for (const auto& row : snapshot.recents) ids.push_back(row.id);
        return delete_locals(std::move(ids));
      }
      // Merging with empty hosted input is used here just for its map of local ids, which are
      // gathered from all of its rows into one list.
      std::vector<int64_t> ids;
      for (const auto& [row, locals] : merged_call_history({}, {}, snapshot).local_ids_by_row)
        ids.insert(ids.end(), locals.begin(), locals.end());
      // The portal is asked first; if it refuses, no local call is deleted.
      hosted_repo_->deleteAll([delete_locals, fail_or_go, ids](Result<Ok> r) {
        if (!r.ok()) return fail_or_go(r.error());
        delete_locals(ids);
      });
    });
  };
  // Without a way to ask, the deletion goes ahead as if confirmed.
  if (!inputs_.confirm_deletion) return answered(true);
  inputs_.confirm_deletion("Delete all recent calls?",
                           "This removes all call history, including calls outside the current filter.",
                           std::move(answered));
}

void RecentsScreenState::finish_delete_all(bool confirmed) {
  if (!alive()) return;
  deleting_all_ = false;
  publish();
  // A declined question changed nothing, so no reload is needed.
  if (confirmed) refreshHistory();
}

DesktopListActions RecentsScreenState::recent_actions(const RecentSummary& row) {
  DesktopListActions actions;
  auto guard = QPointer(this);
  const bool has_number = !trimmed(row.number).empty();
  // A row without a number offers no calls, only the two delete actions.
  if (has_number) {
    actions.push_back({"Call", [this, guard, row](std::function<void(Status)> done) {
                         if (!guard) return done(Ok{});
                         call(row, false, [done] { done(Ok{}); });
                       }, {}, false});
    // Video is left out while a destination is being picked, because call() would then pass on the
    // number alone.
    if (inputs_.video_enabled && inputs_.video_enabled() && !selecting()) {
      actions.push_back({"Video call", [this, guard, row](std::function<void(Status)> done) {
                           if (!guard) return done(Ok{});
                           call(row, true, [done] { done(Ok{}); });
                         }, {}, false});
    }
  }
  // Holds the key instead of the row, so a reload while the menu is open doesn't make it delete by
  // an outdated id.
  actions.push_back({"Delete", [this, guard, key = row_key(row)](std::function<void(Status)> done) {
                       if (!guard) return done(Ok{});
                       delete_key(key, [this, guard, done](Status s) {
                         if (guard && alive()) refreshHistory();
                         done(s);
                       });
                     }, {}, true});
  // Reports success at once without waiting for the confirmation or the deletion; failures of the
  // latter are shown by deleteAllRecents() itself.
  actions.push_back({"Delete all", [this, guard](std::function<void(Status)> done) {
                       if (guard) deleteAllRecents();
                       done(Ok{});
                     }, {}, true});
  return actions;
}

DesktopListContextMenuState* RecentsScreenState::makeRowMenu(const QString& key) {
  auto* menu = new DesktopListContextMenuState(
      [guard = QPointer(this), key = key.toStdString()](std::function<void(Result<DesktopListActions>)> done) {
        if (!guard) return done(DesktopListActions{});
        const std::optional<RecentSummary> row = guard->row_with_key(key);
        if (!row) return done(DesktopListActions{});
        done(guard->recent_actions(*row));
      },
      inputs_.messenger, false);
  // Created without a parent, so the QML engine is made its owner and frees it once the view lets
  // go.
  QJSEngine::setObjectOwnership(menu, QJSEngine::JavaScriptOwnership);
  return menu;
}

void RecentsScreenState::call(const RecentSummary& row, bool video, std::function<void()> done) {
  // Replaced by an empty function so that every exit below can call it untested. A menu action
  // waits for it, so a new exit must call it as well.
  if (!done) done = [] {};
  const std::string number = trimmed(row.number);
  if (number.empty() || !alive()) return done();
  auto guard = QPointer(this);
  // Copied now, because the destination may have changed or ended by the time a failure needs it
  // for the error text.
  const std::optional<CallSession> waiting = call_destination_ ? call_destination_->value() : std::nullopt;
  // A waiting call takes the number as its destination and no new call is dialled; the video flag
  // plays no part here.
  if (waiting && inputs_.on_call_destination) {
    inputs_.on_call_destination(number, [this, guard, waiting, done](Status s) {
      if (!s.ok() && guard && alive() && inputs_.messenger) {
        inputs_.messenger->show(QString::fromStdString(
            ui::tr(callDestinationError(*waiting), {{"arg0", ui::tr(userFacingError(s.error()))}})));
      }
      done();
    });
    return;
  }
  const std::string title = ui::tr("Unable to call {arg0}", {{"arg0", number}});
  auto fail = [this, guard, title, done](const AppError& error) {
    if (guard && alive() && inputs_.show_call_error) inputs_.show_call_error(error, title);
    done();
  };
  auto dial = [this, guard, number, video, name = row.name, fail, done] {
    if (!guard || !alive()) return done();
    inputs_.gateway->dial(number, video, [this, guard, number, name, fail, done](Result<std::string> id) {
      // The list may have been closed while the gateway was dialling; the call is then not
      // presented from here, but done still runs.
      if (!guard || !alive()) return done();
      if (!id.ok()) return fail(id.error());
      // The first picture of the call is put together from the row and the id the gateway
      // returned. Without a name the number is shown in its place.
      CallSession call;
      call.callId = id.value();
      call.direction = CallDirection::kOutgoing;
      call.phase = CallPhase::kCalling;
      call.remote.identity = number;
      call.remote.number = number;
      call.remote.displayName = name.empty() ? number : name;
      call.recordingKnown = true;
      call.canChangeRecording = true;
      if (!inputs_.present_call) return done();
      inputs_.present_call(call, [fail, done](Status s) {
        if (!s.ok()) return fail(s.error());
        done();
      });
    });
  };
  // The row's account is made active first and dialling waits for that to succeed, so the call
  // doesn't go out through another account. An account id of 0 skips the switch.
  if (row.account_id != 0 && inputs_.switch_account) {
    inputs_.snapshots->set_active_account(row.account_id, [dial, fail](const Outcome<Done>& r) {
      if (!r.ok()) return fail(app_error(r.error()));
      dial();
    });
    return;
  }
  dial();
}

}  // namespace quillon::ui
