/*
 * Keeps the room form's values, turns them into one create or configure command and follows the
 * reply to its end. Setters and replies change fields and then go through publish(), which signals
 * the groups that differ from last time. Creation hands the new chat to a callback, while a
 * settings change goes on to confirm(), which asks for the rooms again until the room is joined,
 * fails or runs out of time. Replies arrive later, so each handler first checks that the form
 * still exists and is not disposed.
 */
#include "ui/xmpp/xmpp_room_form_state.h"

#include <QPointer>
#include <QTimer>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// A missing key, a null or a number gives an empty string instead of throwing, so callers test
// only for emptiness.
QString text_of(const json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

XmppRoomFormState::XmppRoomFormState(XmppRoomFormInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), xmpp_(*inputs_.channel) {
  if (inputs_.room) {
    name_ = text_of(*inputs_.room, "name");
    description_ = text_of(*inputs_.room, "description");
    topic_ = text_of(*inputs_.room, "topic");
    const auto p = inputs_.room->find("public");
    // Only a numeric 0 makes the room private; a missing key or a JSON false leaves it public.
    public_ = !(p != inputs_.room->end() && p->is_number() && p->get<double>() == 0);
  }
}

XmppRoomFormState::~XmppRoomFormState() { dispose(); }

void XmppRoomFormState::dispose() { disposed_ = true; }

void XmppRoomFormState::start() {
  xmpp_.snapshot([guard = QPointer(this)](Result<json> snap) {
    if (!guard || !guard->shown()) return;
    if (!snap.ok()) {
      guard->error_ = QStringLiteral("Unable to load buddies");
      guard->publish();
      return;
    }
    guard->roster_.clear();
    for (auto& row : XmppService::rows(snap.value().value("roster", json()))) {
      // JSON values are compared, so a row without a profileId reads as null and never matches.
      if (row.value("profileId", json()) == json(guard->inputs_.profile_id)) guard->roster_.push_back(std::move(row));
    }
    guard->publish();
  });
}

QVariantList XmppRoomFormState::roster() const {
  QVariantList out;
  for (const json& row : roster_) {
    const QString jid = text_of(row, "jid");
    const QString name = text_of(row, "name");
    out.push_back(QVariantMap{{"jid", jid}, {"title", name.isEmpty() ? jid : name}, {"chosen", invites_.contains(jid)}});
  }
  return out;
}

// The models are filled before the signals go out, so a handler that reads them finds the new
// rows.
void XmppRoomFormState::publish() {
  QVariantList chosen;
  for (const QString& jid : invites_) chosen.push_back(QVariantMap{{"jid", jid}});
  invite_model_.setRows(chosen);
  roster_model_.setRows(roster());
  if (fields_.update({name_, description_, topic_})) emit fieldsChanged();
  if (flags_.update({public_, invites_shown(), busy_})) emit flagsChanged();
  if (texts_.update({error_})) emit textsChanged();
  emit changed();
}

void XmppRoomFormState::setName(const QString& v) {
  if (v == name_) return;
  name_ = v;
  publish();
}
void XmppRoomFormState::setDescription(const QString& v) {
  if (v == description_) return;
  description_ = v;
  publish();
}
void XmppRoomFormState::setTopic(const QString& v) {
  if (v == topic_) return;
  topic_ = v;
  publish();
}
void XmppRoomFormState::setPublic(bool v) {
  if (v == public_) return;
  // The choices stay while the list is hidden.
  public_ = v;
  publish();
}

void XmppRoomFormState::toggleInvite(const QString& jid) { setInvited(jid, !invites_.contains(jid)); }

void XmppRoomFormState::setInvited(const QString& jid, bool chosen) {
  // Asking for the state an address already has does nothing, so a repeat neither adds it twice
  // nor moves it in the choice order.
  if (jid.isEmpty() || invites_.contains(jid) == chosen) return;
  if (chosen) {
    invites_.append(jid);
  } else {
    invites_.removeAll(jid);
  }
  publish();
}

void XmppRoomFormState::finish() {
  if (!shown()) return;
  busy_ = false;
  publish();
}

void XmppRoomFormState::failed(const AppError& e) {
  if (!shown()) return;
  const std::string text = XmppService::errorText(e);
  // A failed creation is told on the form itself, a failed settings change through notify.
  if (creating()) {
    error_ = QString::fromStdString(text);
  } else if (inputs_.notify) {
    inputs_.notify(ui::tr(text));
  }
  finish();
}

void XmppRoomFormState::save() {
  // busy_ holds until finish(), for settings through all the polling, so a second save cannot
  // overlap the first.
  if (busy_ || !shown()) return;
  if (name_.trimmed().isEmpty()) {
    error_ = QString::fromStdString(ui::tr("Enter a room name"));
    publish();
    return;
  }
  busy_ = true;
  error_.clear();
  publish();
  XmppRoomSettings settings;
  settings.name = name_.trimmed().toStdString();
  settings.description = description_.trimmed().toStdString();
  settings.topic = topic_.trimmed().toStdString();
  settings.isPublic = public_;
  // invites_ may still hold choices made before the room was switched to public; those must not be
  // sent.
  if (creating() && !public_) {
    for (const QString& jid : invites_) settings.invites.push_back(jid.toStdString());
  }
  auto guard = QPointer(this);
  if (creating()) {
    xmpp_.command(xmpp_commands::createRoom(inputs_.profile_id, settings), [guard](Result<json> reply) {
      if (!guard || !guard->shown()) return;
      if (!reply.ok()) return guard->failed(reply.error());
      const QVariantMap chat{{"profileId", QVariant::fromValue<qint64>(guard->inputs_.profile_id)},
                             {"jid", text_of(reply.value(), "jid")},
                             {"displayName", guard->name_.trimmed()},
                             {"group", true}};
      guard->finish();
      // This comes last because the callback may take the form away; the chat's arguments were
      // copied out before.
      if (guard->inputs_.replace_with_chat) guard->inputs_.replace_with_chat(chat);
    });
    return;
  }
  const std::string jid = text_of(*inputs_.room, "jid").toStdString();
  xmpp_.command(xmpp_commands::configureRoom(inputs_.profile_id, jid, settings), [guard](Result<json> reply) {
    if (!guard || !guard->shown()) return;
    if (!reply.ok()) return guard->failed(reply.error());
    // The time limit runs from the accepted configure reply, not from save().
    guard->confirm(guard->inputs_.now() + guard->inputs_.confirm_limit);
  });
}

void XmppRoomFormState::confirm(std::chrono::steady_clock::time_point deadline) {
  auto guard = QPointer(this);
  xmpp_.command(xmpp_commands::rooms(inputs_.profile_id), [guard, deadline](Result<json> reply) {
    if (!guard || !guard->shown()) return;
    if (!reply.ok()) return guard->failed(reply.error());
    const QString jid = text_of(*guard->inputs_.room, "jid");
    std::optional<QString> state;
    for (const json& row : XmppService::rows(reply.value().value("rooms", json()))) {
      if (text_of(row, "jid") != jid) continue;
      // An empty state counts like an absent room: both leave no state and end in the "not
      // confirmed" notice.
      if (const QString s = text_of(row, "state"); !s.isEmpty()) state = s;
      break;
    }
    if (state == QStringLiteral("Joined")) {
      guard->finish();
      emit guard->closeRequested(true);
      return;
    }
    // With a limit of 17 s, "Configuring" at 17.0 s polls again, while at 17.1 s it ends the wait
    // and is itself the notice. "Joined" is tested first, so it is accepted even after the
    // deadline.
    if (state == QStringLiteral("Configuring") && guard->inputs_.now() <= deadline) {
      // The form is the timer's context, so destroying it drops the call; the check inside covers
      // a form that was only disposed.
      QTimer::singleShot(guard->inputs_.confirm_poll, guard.data(), [guard, deadline] {
        if (guard && guard->shown()) guard->confirm(deadline);
      });
      return;
    }
    if (guard->inputs_.notify) {
      guard->inputs_.notify(ui::tr(state ? state->toStdString() : std::string("Room configuration was not confirmed")));
    }
    guard->finish();
  });
}

}  // namespace quillon::ui
