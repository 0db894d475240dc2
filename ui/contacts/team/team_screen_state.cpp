/*
 * Keeps the team list and starts calls and conversations from it. Loads come from start(), a pull,
 * the app resuming and realtime changes, the last gathered by a timer; they meet in load(), where
 * only the newest answer counts. publish() then rebuilds the filtered rows. Callbacks hold a
 * QPointer and check shown(), so an answer for a page that has gone is dropped.
 */
#include "ui/contacts/team/team_screen_state.h"

#include <QPointer>

#include "ui/calls/dial_link.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/hosted/screens/group_screens_state.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {

namespace {

// Falls back to the extension, so messages still name a member without a display name.
std::string name_of(const TeamMember& m) { return m.display_name.empty() ? m.extension : m.display_name; }

}  // namespace

TeamScreenState::TeamScreenState(TeamScreenInputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {
  // Single-shot, so a burst of changes ends in one load after the debounce time.
  reload_.setSingleShot(true);
  reload_.setInterval(static_cast<int>(inputs_.debounce.count()));
  connect(&reload_, &QTimer::timeout, this, [this] {
    if (shown()) load();
  });
  if (inputs_.call_destination) {
    connect(inputs_.call_destination, &ObservableCall::changed, this, &TeamScreenState::destinationChanged);
  }
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
TeamScreenState::~TeamScreenState() {
  disposed_ = true;
  reload_.stop();
}

void TeamScreenState::start() {
  // Works once, and not after dispose(), so the lifecycle signal is never connected twice.
  if (started_ || disposed_) return;
  started_ = true;
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      // The list may have gone stale while the app was away.
      if (state == AppLifecycle::kResumed && shown()) load();
    });
  }
  load();
}

void TeamScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  reload_.stop();
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
}

void TeamScreenState::realtimeChange(const QString& table) {
  if (!shown()) return;
  if (table == QLatin1String("rt_presence") || table == QLatin1String("rt_call_log") ||
      table == QLatin1String("rt_conference")) {
    // Starting a running QTimer begins its interval again, so the load waits until the changes
    // pause.
    reload_.start();
  }
}

void TeamScreenState::pull() {
  if (!shown() || !inputs_.directory || pulling_) return;
  // Set before publish() so that the view shows the pull at once. The newest load's answer clears
  // it, whether or not that load was the pull's own.
  pulling_ = true;
  publish();
  load();
}

void TeamScreenState::load() {
  if (!shown() || !inputs_.directory) return;
  // Numbers the request so that older answers can be told apart. With loads 1 and 2 under way,
  // answer 1 is dropped even if it arrives last.
  const int generation = ++generation_;
  ++loads_;
  inputs_.directory->directory(true, [this, guard = QPointer(this), generation](Result<std::vector<TeamMember>> r) {
    if (!guard || !shown() || generation != generation_) return;
    pulling_ = false;
    if (r.ok()) {
      members_ = std::move(r.value());
      failed_ = false;
    } else if (!members_) {
      failed_ = true;
    }
    publish();
  });
}

void TeamScreenState::publish() {
  member_model_.setRows(member_rows());
  if (flags_.update({list_state(), pulling()})) emit flagsChanged();
}

QString TeamScreenState::list_state() const {
  // Tests whether a list has arrived, not whether it has entries: an empty team is still "list".
  if (members_) return QStringLiteral("list");
  return failed_ ? QStringLiteral("error") : QStringLiteral("loading");
}

void TeamScreenState::setQuery(const QString& query) {
  // Filters the members already held, without a new request.
  query_ = query;
  publish();
}

QVariantList TeamScreenState::member_rows() const {
  QVariantList out;
  if (!members_) return out;
  for (const auto& m : matchingMembers(*members_, query_, false)) {
    QVariantMap row = teamMemberMap(m);
    const std::string label = availabilityText(m);
    // Looked up whole: one that carries the extension has no translation.
    row["subtitle"] = QString::fromStdString(
        ui::tr(m.connected && !m.extension.empty() ? m.extension + "  •  " + label : label));
    // Left untranslated, unlike the subtitle.
    row["presenceLabel"] = QString::fromStdString(m.connected ? m.availability : "Offline");
    out.push_back(row);
  }
  return out;
}

QString TeamScreenState::destination_icon() const {
  if (!inputs_.call_destination || !inputs_.call_destination->value()) return {};
  return QString::fromStdString(callDestinationIcon(inputs_.call_destination->value()));
}

// Returns a copy, so the caller's member stays valid when a reload replaces members_.
std::optional<TeamMember> TeamScreenState::member(const QString& extension_id) const {
  if (!members_) return std::nullopt;
  for (const auto& m : *members_) {
    if (QString::fromStdString(m.extension_id) == extension_id) return m;
  }
  return std::nullopt;
}

// While another call waits for a destination, the member's extension goes to that call and nothing
// is dialled; video then has no effect. Otherwise a new call is dialled and presented.
void TeamScreenState::call(const QString& extension_id, bool video) {
  const auto m = member(extension_id);
  if (!m || !shown()) return;
  auto guard = QPointer(this);
  if (inputs_.call_destination && inputs_.call_destination->value()) {
    // Copied because the waiting call may have changed by the time the answer comes, and the error
    // text must fit the call that was asked about.
    const CallSession waiting = *inputs_.call_destination->value();
    if (!inputs_.on_call_destination) return;
    inputs_.on_call_destination(m->extension, [guard, waiting](Status s) {
      if (!guard || !guard->shown() || s.ok()) return;
      if (guard->inputs_.notify) {
        guard->inputs_.notify(ui::tr(callDestinationError(waiting), {{"arg0", ui::tr(userFacingError(s.error()))}}));
      }
    });
    return;
  }
  if (!inputs_.dial) return;
  const TeamMember who = *m;
  // Shared by a failed dial and a failed presentation, so both show the same error. It checks the
  // page itself, as the presentation's answer comes later still.
  auto fail = [guard, who](const AppError& e) {
    if (guard && guard->shown() && guard->inputs_.show_call_error) {
      guard->inputs_.show_call_error(e, ui::tr("Unable to call {arg0}", {{"arg0", name_of(who)}}));
    }
  };
  inputs_.dial(who.extension, video, [guard, who, fail](Result<std::string> id) {
    if (!guard || !guard->shown()) return;
    if (!id.ok()) return fail(id.error());
    // Dialling gives only an id, so the rest of the session is filled in from the member. The
    // identity is the extension's id, while the number is the extension itself.
    CallSession call;
    call.callId = id.value();
    call.direction = CallDirection::kOutgoing;
    call.phase = CallPhase::kCalling;
    call.remote.identity = who.extension_id;
    call.remote.number = who.extension;
    call.remote.displayName = name_of(who);
    call.recordingKnown = true;
    call.canChangeRecording = true;
    if (!guard->inputs_.present_call) return;
    guard->inputs_.present_call(call, [fail](Status s) {
      if (!s.ok()) fail(s.error());
    });
  });
}

void TeamScreenState::message(const QString& extension_id) {
  const auto m = member(extension_id);
  if (!m || !shown() || !inputs_.hosted) return;
  // Copied for the callback, which needs the name and extension after this call has returned.
  const TeamMember who = *m;
  inputs_.hosted->ensureDirect(who.extension_id, [guard = QPointer(this), who](Result<Conversation> c) {
    if (!guard || !guard->shown()) return;
    if (!c.ok()) {
      if (guard->inputs_.notify) {
        guard->inputs_.notify(ui::tr("Unable to message {arg0}: {arg1}", {{"arg0", name_of(who)}, {"arg1", c.error().message}}));
      }
      return;
    }
    Conversation conversation = c.value();
    // An empty title or the bare word "Conversation" says nothing about the person, so the
    // member's name replaces it in the copy passed on.
    if (conversation.title.empty() || conversation.title == "Conversation") conversation.title = name_of(who);
    if (guard->inputs_.open_conversation) guard->inputs_.open_conversation(conversation, who.extension);
  });
}

}  // namespace quillon::ui
