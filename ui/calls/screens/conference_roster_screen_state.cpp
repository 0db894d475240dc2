/*
 * Holds one list of call parties and derives from it the rows for active and removed tiles, a
 * count text and the flags the view reads. publish() is the one place that pushes this state out,
 * so a change to the list or to the busy and loading flags has to be followed by it. Actions are
 * refused until start() has finished its load. After that they run through act(), which blocks
 * further actions, waits for the gateway's answer, then applies the success step or shows a
 * failure text.
 */
#include "ui/calls/screens/conference_roster_screen_state.h"

#include <QVariantMap>

#include <algorithm>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

ConferenceRosterScreenState::ConferenceRosterScreenState(ConferenceRosterGateway* gateway, std::string call_id,
                                                         std::vector<CallParty> participants,
                                                         SnackBarMessenger* messenger, QObject* parent)
    : QObject(parent),
      gateway_(gateway),
      call_id_(std::move(call_id)),
      participants_(std::move(participants)),
      messenger_(messenger) {
  // Fills the models with the parties passed in, so there are rows before start() runs; loading_
  // is still true, so actions stay off.
  publish();
}

void ConferenceRosterScreenState::start() {
  // guard covers a destroyed object and alive() a disposed one; guard is tested first because
  // alive() reads a member.
  auto guard = QPointer(this);
  auto loaded = [this, guard] {
    if (!guard || !alive()) return;
    loading_ = false;
    publish();
  };
  // With no gateway loading ends at once, yet actions_enabled() stays false because it also needs
  // gateway_.
  if (!gateway_) return loaded();
  gateway_->conferenceRoster(call_id_, participants_, [this, guard, loaded](Result<std::vector<CallParty>> roster) {
    if (!guard || !alive()) return;
    // A failed load keeps the participants the screen was opened with.
    if (roster.ok()) participants_ = std::move(roster.value());
    loaded();
  });
}

QString ConferenceRosterScreenState::count_text() const {
  const auto active = std::count_if(participants_.begin(), participants_.end(),
                                    [](const CallParty& p) { return !p.removed; });
  return QString::fromStdString(ui::tr("{arg0} on the call", {{"arg0", std::to_string(active)}}));
}

QVariantList ConferenceRosterScreenState::tiles(bool removed) const {
  QVariantList out;
  for (const auto& p : participants_) {
    if (p.removed != removed) continue;
    const std::string name = p.displayName.empty() ? p.number : p.displayName;
    std::string subtitle;
    // Removed wins over self. Bob at 201 reads "201 · Removed"; a nameless 202 already shows its
    // number as name, so its subtitle stays empty.
    if (p.removed) subtitle = p.number.empty() ? "" : ui::tr("{arg0} \u00b7 Removed", {{"arg0", p.number}});
    else if (p.isSelf) subtitle = ui::tr("You");
    else if (p.number != name) subtitle = p.number;
    out.push_back(QVariantMap{
        {"key", QString::fromStdString("roster-participant-" + p.identity)},
        {"identity", QString::fromStdString(p.identity)},
        {"name", QString::fromStdString(name)},
        {"displayName", QString::fromStdString(p.displayName)},
        {"number", QString::fromStdString(p.number)},
        {"subtitle", QString::fromStdString(subtitle)},
        {"muted", p.muted},
        {"removed", p.removed},
        {"isSelf", p.isSelf},
        {"muteLabel", QString::fromStdString(ui::tr(
                          "{arg0} {arg1}", {{"arg0", ui::tr(p.muted ? "Unmute" : "Mute")}, {"arg1", p.displayName}}))},
        {"endLabel", QString::fromStdString(ui::tr("End call for {arg0}", {{"arg0", p.displayName}}))},
        {"addLabel", QString::fromStdString(ui::tr("Add {arg0} back to conference", {{"arg0", p.displayName}}))},
    });
  }
  return out;
}

void ConferenceRosterScreenState::publish() {
  active_model_.setRows(active_tiles());
  removed_model_.setRows(removed_tiles());
  if (texts_.update({count_text()})) emit textsChanged();
  if (flags_.update({actions_enabled(), loading()})) emit flagsChanged();
}

// The pointer leads into participants_ and dangles once a load replaces the vector, so callers
// copy the party before requesting.
const CallParty* ConferenceRosterScreenState::find(const std::string& identity) const {
  for (const auto& p : participants_) {
    if (p.identity == identity) return &p;
  }
  return nullptr;
}

void ConferenceRosterScreenState::message(const std::string& english) {
  if (!messenger_) return;
  messenger_->removeCurrent();
  messenger_->show(QString::fromStdString(ui::tr(english)));
}

void ConferenceRosterScreenState::act(std::function<void(ConferenceRosterGateway::Done<Ok>)> request,
                                      std::function<void()> applied, const char* failure) {
  // Set before the request goes out: if a gateway answered inside the call, setting busy_
  // afterwards would leave it stuck on true.
  busy_ = true;
  publish();
  request([this, guard = QPointer(this), applied = std::move(applied), failure](Status s) {
    if (!guard || !alive()) return;
    if (s.ok()) applied();
    else message(failure);
    busy_ = false;
    publish();
  });
}

void ConferenceRosterScreenState::change(const std::string& identity, bool remove) {
  const CallParty* found = find(identity);
  if (!actions_enabled() || !found) return;
  const CallParty party = *found;
  auto* gateway = gateway_;
  const std::string call_id = call_id_;
  act(
      [gateway, call_id, party, remove](auto done) {
        if (remove) gateway->endConferenceParticipant(call_id, party, done);
        else gateway->muteConferenceParticipant(call_id, party, !party.muted, done);
      },
      [this, identity, remove] {
        // A removed party stays in the list with its flag set, which lets restore() find it and
        // return it to its old position.
        for (auto& p : participants_) {
          if (p.identity != identity) continue;
          if (!remove) p.muted = !p.muted;
          p.removed = remove;
        }
      },
      remove ? "Unable to remove participant. Please try again."
             : "Unable to change participant mute. Please try again.");
}

void ConferenceRosterScreenState::restore(const QString& identity_text) {
  const std::string identity = identity_text.toStdString();
  const CallParty* found = find(identity);
  if (!actions_enabled() || !found) return;
  const CallParty party = *found;
  auto* gateway = gateway_;
  const std::string call_id = call_id_;
  act([gateway, call_id, party](auto done) { gateway->restoreConferenceParticipant(call_id, party, done); },
      [this, identity] {
        for (auto& p : participants_) {
          // Muting is cleared too: a party removed while muted comes back unmuted.
          if (p.identity == identity) p.muted = p.removed = false;
        }
      },
      "Unable to add participant back. Please try again.");
}

void ConferenceRosterScreenState::endForAll() {
  if (!actions_enabled()) return;
  auto* gateway = gateway_;
  const std::string call_id = call_id_;
  // The list is left as it is; success only asks the page to close through dismiss().
  act([gateway, call_id](auto done) { gateway->endConference(call_id, done); }, [this] { dismiss(); },
      "Unable to end the conference. Please try again.");
}

void ConferenceRosterScreenState::dismiss() {
  if (alive()) emit closeRequested();
}

}  // namespace quillon::ui
