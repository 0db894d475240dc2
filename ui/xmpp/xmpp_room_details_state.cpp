/*
 * Keeps one room's details current by polling, and runs the commands a member or owner can give.
 * start loads once and arms the timer; each load fetches the rooms and then a snapshot, picks out
 * the room by its jid and publishes. leave, remove and destroyRoom ask for a confirmation first
 * and then share action with inviteChosen, where busy_ lets one command run at a time. Replies
 * that arrive when shown() is false are dropped.
 */
#include "ui/xmpp/xmpp_room_details_state.h"

#include <QPointer>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// A missing key or a value that is not a string gives an empty text, so callers need no check of
// their own.
QString text_of(const json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The fallback of 0 ranks below admin (2) and owner (3), so an occupant without a readable
// affiliation gains no rights.
int affiliation_of(const json& occupant) {
  const auto it = occupant.find("affiliation");
  return it != occupant.end() && it->is_number_integer() ? it->get<int>() : 0;
}

}  // namespace

// Members are built in declaration order, so inputs_ must be declared before xmpp_, which takes
// the channel from it. The channel pointer must not be null.
XmppRoomDetailsState::XmppRoomDetailsState(XmppRoomDetailsInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), xmpp_(*inputs_.channel) {
  timer_.setInterval(inputs_.poll);
  connect(&timer_, &QTimer::timeout, this, &XmppRoomDetailsState::load);
}

XmppRoomDetailsState::~XmppRoomDetailsState() { dispose(); }

void XmppRoomDetailsState::start() {
  // A second start, or one after dispose, does nothing.
  if (started_ || disposed_) return;
  started_ = true;
  load();
  timer_.start();
}

void XmppRoomDetailsState::dispose() {
  disposed_ = true;
  timer_.stop();
}

QString XmppRoomDetailsState::name() const {
  // The address stands in until the room's row is there; a row without a name gives an empty text.
  if (!row_) return jid();
  return text_of(*row_, "name");
}
QString XmppRoomDetailsState::nick() const { return row_ ? text_of(*row_, "nick") : QString(); }
QString XmppRoomDetailsState::description() const { return row_ ? text_of(*row_, "description") : QString(); }
QString XmppRoomDetailsState::topic() const { return row_ ? text_of(*row_, "topic") : QString(); }
QString XmppRoomDetailsState::room_state() const {
  return row_ ? text_of(*row_, "state") : QStringLiteral("Loading");
}

QVariantList XmppRoomDetailsState::participants() const {
  QVariantList out;
  if (!row_) return out;
  const auto list = row_->find("participants");
  if (list == row_->end() || !list->is_array()) return out;
  for (const json& p : *list) {
    if (p.is_string()) out.push_back(QString::fromStdString(p.get<std::string>()));
  }
  return out;
}

QVariantList XmppRoomDetailsState::roster() const {
  QVariantList out;
  for (const json& row : roster_) {
    out.push_back(QVariantMap{{"jid", text_of(row, "jid")}, {"name", text_of(row, "name")},
                              {"imageHex", text_of(row, "imageHex")}});
  }
  return out;
}

// Finds the own rank by looking for the own nickname among the occupants, case included. The first
// match counts, and no match gives 0.
int XmppRoomDetailsState::affiliation() const {
  if (!row_) return 0;
  const QString own = nick();
  for (const json& o : XmppService::rows(row_->value("occupants", json()))) {
    if (text_of(o, "nick") == own) return affiliation_of(o);
  }
  return 0;
}

// Values other than 3 and 2 read as Member, 0 among them.
QString XmppRoomDetailsState::roleLabel(int affiliation) {
  return affiliation == 3 ? QStringLiteral("Owner") : affiliation == 2 ? QStringLiteral("Admin") : QStringLiteral("Member");
}

QVariantList XmppRoomDetailsState::members() const {
  QVariantList out;
  if (!row_) return out;
  const int own = affiliation();
  for (const json& o : XmppService::rows(row_->value("occupants", json()))) {
    const int a = affiliation_of(o);
    // Removing takes at least admin rank and a strictly lower target: an admin (2) can remove a 1
    // but not another 2, an owner (3) can remove a 2, and a 1 can remove nobody.
    out.push_back(QVariantMap{{"nick", text_of(o, "nick")}, {"role", roleLabel(a)}, {"removable", own >= 2 && a < own}});
  }
  return out;
}

void XmppRoomDetailsState::publish() {
  member_model_.setRows(members());
  if (texts_.update({name(), nick(), description(), topic(), room_state(), error()})) emit textsChanged();
  if (flags_.update({loaded(), affiliation(), can_invite(), busy()})) emit flagsChanged();
  if (people_.update({participants(), roster()})) emit peopleChanged();
  emit changed();
}

std::vector<json> XmppRoomDetailsState::account_roster(const json& snapshot) const {
  std::vector<json> out;
  for (auto& row : XmppService::rows(snapshot.value("roster", json()))) {
    // Comparing json values lets a missing or null profileId simply fail to match, where a typed
    // read would throw.
    if (row.value("profileId", json()) == json(inputs_.profile_id)) out.push_back(std::move(row));
  }
  return out;
}

void XmppRoomDetailsState::load() {
  if (!shown()) return;
  auto guard = QPointer(this);
  // Shared by both requests below. It leaves row_ and roster_ alone, so the view keeps the last
  // good details beside the error.
  auto failed = [guard](const AppError& e) {
    if (!guard || !guard->shown()) return;
    guard->error_ = QString::fromStdString(XmppService::errorText(e));
    guard->publish();
  };
  xmpp_.command(xmpp_commands::rooms(inputs_.profile_id), [guard, failed](Result<json> rooms) {
    if (!guard || !guard->shown()) return;
    if (!rooms.ok()) return failed(rooms.error());
    // The rooms reply is carried along and stored only once the snapshot is there too, so the row
    // and the roster change together or not at all.
    guard->xmpp_.command({{"op", "snapshot"}}, [guard, failed, rooms = std::move(rooms.value())](Result<json> snap) {
      if (!guard || !guard->shown()) return;
      if (!snap.ok()) return failed(snap.error());
      XmppRoomDetailsState& s = *guard;
      // Reset first, so a room that is gone from the reply leaves no old row behind.
      s.row_.reset();
      for (auto& row : XmppService::rows(rooms.value("rooms", json()))) {
        if (text_of(row, "jid").toStdString() == s.inputs_.jid) {
          s.row_ = std::move(row);
          break;
        }
      }
      s.error_.clear();
      s.roster_ = s.account_roster(snap.value());
      // Each invitation error once, and again only after it was cleared.
      const std::string e = s.row_ ? text_of(*s.row_, "invitationError").toStdString() : std::string();
      if (!e.empty() && e != s.last_invitation_error_ && s.inputs_.notify) s.inputs_.notify(ui::tr(e));
      // Stored even when empty, which is what arms the same text again: for "a", "a", "" and "a"
      // in turn, the second is silent and the fourth is notified.
      s.last_invitation_error_ = e;
      s.publish();
    });
  });
}

void XmppRoomDetailsState::action(const std::string& op, json extra) {
  // Further commands are ignored until the reply to the current one has cleared busy_.
  if (busy_ || !shown()) return;
  busy_ = true;
  publish();
  json command = {{"op", op}, {"profileId", inputs_.profile_id}, {"jid", inputs_.jid}};
  // Merged last, so a key in extra replaces a base key of the same name.
  command.update(extra);
  xmpp_.command(command, [guard = QPointer(this), op](Result<json> reply) {
    if (!guard || !guard->shown()) return;
    // Released before the outcome is looked at, so the user can try again after a failure.
    guard->busy_ = false;
    guard->publish();
    if (!reply.ok()) {
      if (guard->inputs_.notify) guard->inputs_.notify(ui::tr(XmppService::errorText(reply.error())));
      return;
    }
    // Once the room is left or destroyed there is nothing to reload, so the page is asked to close
    // instead.
    if (op == "leaveRoom" || op == "destroyRoom") return emit guard->closeRequested(true);
    guard->load();
  });
}

void XmppRoomDetailsState::ask(const std::string& question, std::function<void()> yes) {
  // Without a navigator nothing can be confirmed, so the action does not run at all.
  if (busy_ || !shown() || !inputs_.navigator) return;
  inputs_.navigator->confirmDestructive(question, "", "Cancel", "Confirm",
                                        [guard = QPointer(this), yes = std::move(yes)](bool answer) {
                                          // The callers' yes holds a bare this, so the guard has
                                          // to be tested before it runs. action tests busy_ once
                                          // more, as a command may have started while the question
                                          // was open.
                                          if (answer && guard && guard->shown()) yes();
                                        });
}

void XmppRoomDetailsState::openSettings() {
  if (!row_ || !owner() || !inputs_.open || !shown()) return;
  // The form gets the whole row as JSON text, so it starts from the room as last loaded.
  const QByteArray text = QByteArray::fromStdString(row_->dump());
  inputs_.open(QString::fromLatin1(kXmppRoomFormRoute),
               {{"profileId", QVariant::fromValue<qint64>(inputs_.profile_id)}, {"room", QString::fromUtf8(text)}},
               [guard = QPointer(this)](QVariant) {
                 if (guard) guard->load();
               });
}

void XmppRoomDetailsState::invite() {
  if (!shown()) return;
  // Takes a new snapshot, as roster_ is only as recent as the last successful load. The buddies go
  // to the view by signal, and its choice comes back through inviteChosen.
  xmpp_.snapshot([guard = QPointer(this)](Result<json> snap) {
    if (!guard || !guard->shown()) return;
    if (!snap.ok()) {
      guard->error_ = QString::fromStdString(XmppService::errorText(snap.error()));
      guard->publish();
      return;
    }
    QVariantList buddies;
    for (const json& row : guard->account_roster(snap.value())) {
      const QString jid = text_of(row, "jid");
      // Only a missing name key makes the address the title.
      const bool named = row.contains("name");
      buddies.push_back(QVariantMap{{"jid", jid}, {"title", named ? text_of(row, "name") : jid}});
    }
    emit guard->inviteSheetRequested(buddies);
  });
}

void XmppRoomDetailsState::inviteChosen(const QString& address) {
  if (address.isEmpty()) return;
  action("inviteRoom", {{"to", address.toStdString()}});
}

// The nickname is captured by value, so the one asked about is the one removed, even if the member
// list changes while the question is open.
void XmppRoomDetailsState::remove(const QString& nick) {
  ask("Remove " + nick.toStdString() + "?", [this, nick] { action("kickRoom", {{"nick", nick.toStdString()}}); });
}

void XmppRoomDetailsState::leave() {
  ask("Leave room?", [this] { action("leaveRoom", json::object()); });
}

void XmppRoomDetailsState::destroyRoom() {
  ask("Delete this room for everyone?", [this] { action("destroyRoom", json::object()); });
}

}  // namespace quillon::ui
