/*
 * Merges the presence settings of the XMPP and SIP sides into one snapshot, and sends a chosen
 * status to both. load fetches the snapshot and publishes it. selectStatus raises busy_, sends to
 * XMPP first where it is enabled, then to the SIP accounts in turn, and loads again once all of
 * that succeeded. The steps are chained callbacks, and those that touch the object first test a
 * QPointer to it.
 */
#include "ui/xmpp/xmpp_presence_state.h"

#include <QPointer>
#include <memory>

#include "ui/l10n/app_localizations.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

// A missing key, a null or a number such as 1 counts as false; find gives end() for json that is
// not an object, so that is false too.
bool is_true(const nlohmann::json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

XmppPresenceState::XmppPresenceState(uikit::UiChannel& channel, std::function<void(const QString&)> show_message,
                                     QObject* parent)
    : QObject(parent), xmpp_(channel), sip_(channel), show_message_(std::move(show_message)) {}

// Stays false until a first snapshot has loaded; after that one enabled side is enough.
bool XmppPresenceState::shown() const {
  return snapshot_ && (is_true(*snapshot_, "xmppEnabled") || is_true(*snapshot_, "imPresenceEnabled"));
}

// Falls back to 0, which labelFor reads as Offline, when there is no snapshot or the value is not
// an integer.
int XmppPresenceState::state() const {
  if (!snapshot_) return 0;
  const auto it = snapshot_->find("presenceState");
  return it != snapshot_->end() && it->is_number_integer() ? it->get<int>() : 0;
}

QString XmppPresenceState::labelFor(int state) {
  switch (state) {
    case 1: return QStringLiteral("Available");
    case 2:
    case 6: return QStringLiteral("Away");
    case 3: return QStringLiteral("Busy");
    case 4: return QStringLiteral("On the Phone");
    case 5: return QStringLiteral("Do Not Disturb");
    default: return QStringLiteral("Offline");
  }
}

void XmppPresenceState::presenceSnapshot(std::function<void(Result<nlohmann::json>)> done) {
  xmpp_.snapshot([this, guard = QPointer(this), done = std::move(done)](Result<nlohmann::json> x) mutable {
    if (!guard) return;
    // A failed XMPP snapshot counts as empty: the SIP side may still show the control.
    auto merged = std::make_shared<nlohmann::json>(x.ok() && x.value().is_object() ? x.value() : nlohmann::json::object());
    sip_.messagingSnapshot([merged, done = std::move(done)](Result<nlohmann::json> sip) {
      // A failed SIP snapshot fails the whole result, unlike a failed XMPP one.
      if (!sip.ok()) return done(sip.error());
      // With SIP presence on, its state replaces the XMPP one: XMPP 1 and SIP 3 give 3, Busy. A
      // missing or null SIP state keeps the XMPP value.
      if (is_true(sip.value(), "presenceEnabled")) {
        (*merged)["imPresenceEnabled"] = true;
        if (const auto it = sip.value().find("presenceState"); it != sip.value().end() && !it->is_null()) {
          (*merged)["presenceState"] = *it;
        }
      }
      done(std::move(*merged));
    });
  });
}

void XmppPresenceState::publish() {
  if (flags_.update({shown(), failed(), busy_})) emit flagsChanged();
  if (status_.update({state()})) emit statusChanged();
  if (texts_.update({error_})) emit textsChanged();
  // Goes out on each publish, even when none of the three groups differs.
  emit changed();
}

void XmppPresenceState::load() {
  // Two loads in a row take, say, 4 and 5; the reply to 4 then no longer matches generation_ and
  // is dropped, in whatever order they arrive.
  const int generation = ++generation_;
  presenceSnapshot([guard = QPointer(this), generation](Result<nlohmann::json> snapshot) {
    // A later load supersedes this one.
    if (!guard || generation != guard->generation_) return;
    if (snapshot.ok()) {
      guard->snapshot_ = std::move(snapshot.value());
      guard->error_.clear();
    } else {
      // snapshot_ is left alone, so the control keeps its last known state beside the error.
      guard->error_ = QString::fromStdString(XmppService::errorText(snapshot.error()));
    }
    guard->publish();
  });
}

void XmppPresenceState::setPresence(int state, std::function<void(Status)> done) {
  xmpp_.snapshot([this, guard = QPointer(this), state, done = std::move(done)](Result<nlohmann::json> x) mutable {
    if (!guard) return;
    // A failed snapshot becomes an empty object, which skips the XMPP command and goes straight to
    // the SIP accounts.
    const nlohmann::json snap = x.ok() && x.value().is_object() ? x.value() : nlohmann::json::object();
    auto sip_side = [this, guard, state, done]() {
      if (!guard) return;
      sip_.messagingSnapshot([this, guard, state, done](Result<nlohmann::json> sip) {
        if (!guard) return;
        if (!sip.ok()) return done(sip.error());
        auto accounts = std::make_shared<std::vector<nlohmann::json>>();
        for (auto& a : SipSimpleService::rows(sip.value().value("accounts", nlohmann::json()))) {
          // is_true takes booleans only, so a flag stored as the number 1 is accepted by the
          // second test.
          if (is_true(a, "presenceEnabled") || a.value("presenceEnabled", nlohmann::json()) == nlohmann::json(1)) {
            accounts->push_back(std::move(a));
          }
        }
        sendPresence(std::move(accounts), 0, state, done);
      });
    };
    if (!is_true(snap, "xmppEnabled") && !is_true(snap, "imPresenceEnabled")) return sip_side();
    xmpp_.command({{"op", "presenceAll"}, {"state", state}}, [guard, done, sip_side](Result<nlohmann::json> r) {
      if (!guard) return;
      // A failed XMPP command ends the chain here, and the SIP accounts are not told the new
      // state.
      if (!r.ok()) return done(r.error());
      sip_side();
    });
  });
}

// Walks the list by reply: the answer for account i starts account i + 1. With two accounts it
// runs for 0 and 1, and the call with 2 reports success; an empty list does so at once. The shared
// pointer keeps the list alive between replies.
void XmppPresenceState::sendPresence(std::shared_ptr<std::vector<nlohmann::json>> accounts, size_t i, int state,
                                     std::function<void(Status)> done) {
  if (i >= accounts->size()) return done(Ok{});
  // One account after the other; the first failure stops the rest.
  const nlohmann::json command{
      {"op", "presence"}, {"state", state}, {"profileId", (*accounts)[i].value("profileId", nlohmann::json())}};
  sip_.command(command, [guard = QPointer(this), accounts, i, state, done](Result<nlohmann::json> r) {
    if (!guard) return;
    if (!r.ok()) return done(r.error());
    guard->sendPresence(accounts, i + 1, state, done);
  });
}

void XmppPresenceState::selectStatus(int value) {
  // While one choice is being sent, another is ignored, and so is the -1 that asks for a reload.
  if (busy_) return;
  if (value == -1) return load();
  busy_ = true;
  publish();
  setPresence(value, [guard = QPointer(this)](Status s) {
    if (!guard) return;
    if (s.ok()) {
      guard->load();
    } else if (guard->show_message_) {
      guard->show_message_(QString::fromStdString(ui::tr(XmppService::errorText(s.error()))));
    }
    guard->busy_ = false;
    guard->publish();
  });
}

}  // namespace quillon::ui
