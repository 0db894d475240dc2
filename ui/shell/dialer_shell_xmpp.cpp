// The shell's factories and hooks of the XMPP views.

#include <QJSEngine>

#include <cstdio>

#include "ui/settings/pages/settings_page_url.h"

#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_presence_state.h"
#include "ui/xmpp/xmpp_room_action_state.h"
#include "ui/xmpp/xmpp_room_details_state.h"
#include "ui/xmpp/xmpp_room_form_state.h"
#include "ui/xmpp/xmpp_rooms_state.h"

namespace quillon::ui {
namespace {

// Whole-program tests read from standard output when the invitation
// dialog is asked for, as they read page pushes.
void trace_invitation_dialog(const char* what) {
  // Read once, on the first call, so setting the variable later has no effect in the same process.
  // It counts as set even when its value is empty.
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  if (!on) return;
  std::printf("QV_PAGE dialog xmpp-invitation %s\n", what);
  // Output to a pipe is buffered in blocks, so without the flush a waiting reader would see the
  // line late.
  std::fflush(stdout);
}

// A review is running while the shell holds it: once over it leaves at once, so
// the next check may present another.
void end_review(QObject* review) {
  // Taking the parent away removes the review from the shell's children at once, while the
  // deletion waits for the event loop. That delay matters because this runs from the review's own
  // finished signal, and deleting it there would destroy an object still in use.
  review->setParent(nullptr);
  review->deleteLater();
}

}  // namespace

QObject* DialerShellState::makeXmppPresenceState() {
  // The script engine decides when this state dies, which may be after the shell, so the callback
  // holds a guarded pointer and drops the text if the shell is gone.
  auto* state = new XmppPresenceState(channel_, [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  });
  // The state has no parent and belongs to the script engine's collector. Code that makes one
  // without an engine has to delete it itself.
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  state->load();
  return state;
}

QObject* DialerShellState::makeXmppRoomsState(qint64 profileId) {
  auto* state = new XmppRoomsState(channel_, profileId, xmppChatPusher());
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// Gives out a function that opens the chat screen for whatever route it is passed. The caller's
// closed runs in both cases, after the page closes or at once when the shell is gone or not
// mounted, so nobody waits for a page that never opened.
XmppPagePush DialerShellState::xmppChatPusher() {
  return [guard = QPointer(this)](const QString& route, const QVariantMap& args, std::function<void()> closed) {
    if (!guard || !guard->mounted()) return closed();
    QVariantMap properties = args;
    // Added after the copy, so it replaces any "qml" entry the caller's args may hold.
    properties.insert(QStringLiteral("qml"), shell_page("XmppChatScreen"));
    guard->pushShellRoute(route, properties, true, [closed](QVariant) { closed(); });
  };
}

void DialerShellState::reviewXmppInvitation(const QString& id) {
  // The id must match the invitation now on offer. A late request for an earlier one, or a second
  // request for the same one, finds no match and does nothing.
  if (!presented_invitation_ || QString::fromStdString(presented_invitation_->id) != id || !mounted()) return;
  // Copied first, because the reset on the next line destroys the original.
  const XmppInvitation invitation = *presented_invitation_;
  presented_invitation_.reset();
  // The shell owns the review until it and a chat opened from it are over.
  auto* review = new XmppInvitationReviewState(channel_, invitation, xmppChatPusher(), this);
  // The check that presented it runs until the review, and a chat opened from it, are over.
  connect(review, &XmppInvitationReviewState::finished, this, [this, review] {
    end_review(review);
    afterInvitationCheck();
  });
  // The review is its own context here, so the connection ends with it.
  connect(review, &XmppInvitationReviewState::closeDialog, review, [] { trace_invitation_dialog("closed"); });
  // Traced before the signal: a receiver that closes the dialog at once would otherwise put
  // "closed" ahead of this line.
  trace_invitation_dialog(invitation.room() ? "kind=room" : "kind=buddy");
  // The review has the shell as its parent, so the script engine does not collect it while a
  // dialog uses it.
  emit xmppInvitationDialogRequested(review);
}

// Like the chat pusher, but it chooses the screen by route and passes the page's result on. If the
// shell cannot open the page, closed gets an invalid QVariant at once.
XmppPageOpen DialerShellState::xmppPageOpener() {
  return [guard = QPointer(this)](const QString& route, const QVariantMap& args, std::function<void(QVariant)> closed) {
    if (!guard || !guard->mounted()) return closed(QVariant());
    QVariantMap properties = args;
    // A route that matches none of the names gets the chat screen, which is also how the chat
    // route itself is served.
    const QString qml = route == QLatin1String(kXmppAccountRoute)      ? settings_page_url("XmppAccountScreen")
                        : route == QLatin1String(kXmppRoomsRoute)      ? shell_page("XmppRoomsScreen")
                        : route == QLatin1String(kXmppRoomFormRoute)   ? shell_page("XmppRoomFormScreen")
                        : route == QLatin1String(kXmppRoomDetailsRoute) ? shell_page("XmppRoomDetailsScreen")
                        : route == QLatin1String(kXmppNewRoomRoute)    ? shell_page("XmppRoomActionScreen")
                                                                       : shell_page("XmppChatScreen");
    properties.insert(QStringLiteral("qml"), qml);
    guard->pushShellRoute(route, properties, true, std::move(closed));
  };
}

// Returns what the push returns, and closed may be left empty, hence the test before calling it.
int DialerShellState::openXmppNewRoom(std::function<void()> closed) {
  return pushShellRoute(QString::fromLatin1(kXmppNewRoomRoute), {{"qml", shell_page("XmppRoomActionScreen")}}, true,
                        [closed = std::move(closed)](QVariant) {
                          if (closed) closed();
                        });
}

QObject* DialerShellState::makeXmppRoomActionState() {
  auto* state = new XmppRoomActionState(channel_, xmppPageOpener());
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// The room comes as JSON text, and only an object counts. Parsing is told not to throw, so "",
// "{bad" and "[1]" all leave inputs.room unset, while {"jid":"a@b"} fills it.
QObject* DialerShellState::makeXmppRoomFormState(qint64 profileId, const QString& room, int pageId) {
  XmppRoomFormInputs inputs;
  inputs.channel = &channel_;
  inputs.profile_id = profileId;
  if (!room.isEmpty()) {
    auto row = nlohmann::json::parse(room.toStdString(), nullptr, false);
    if (row.is_object()) inputs.room = std::move(row);
  }
  inputs.notify = [guard = QPointer(this)](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(text));
  };
  // The form leaves, then the chat takes its place: a stack's view takes
  // away only its top page, so a form left under the chat would stay there.
  inputs.replace_with_chat = [guard = QPointer(this), pageId](const QVariantMap& chat) {
    if (!guard || !guard->mounted()) return;
    // The form may sit in either stack: the detail pane's if there is one, otherwise the whole
    // window's. pageId has to be an id from that same stack.
    PageStack& stack = guard->detail_pages_.exists() ? guard->detail_pages_ : guard->app_pages_;
    stack.remove(pageId);
    guard->xmppPageOpener()(QString::fromLatin1(kXmppChatRoute), chat, [](QVariant) {});
  };
  auto* state = new XmppRoomFormState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makeXmppRoomDetailsState(qint64 profileId, const QString& jid) {
  XmppRoomDetailsInputs inputs;
  inputs.channel = &channel_;
  inputs.navigator = &app_pages_;
  inputs.open = xmppPageOpener();
  inputs.poll = timings_.xmpp_room_details_poll;
  inputs.profile_id = profileId;
  // Spaces around the address are cut, so " a@b " and "a@b" name the same room.
  inputs.jid = jid.trimmed().toStdString();
  inputs.notify = [guard = QPointer(this)](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(text));
  };
  auto* state = new XmppRoomDetailsState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// Reviews an invitation taken from a list row instead of the one the shell presented, so it leaves
// presented_invitation_ alone and starts no follow-up check when finished. Returns null, with no
// dialog requested, if the shell is not mounted or the row lacks an id or jid.
QObject* DialerShellState::reviewXmppInvitationRow(const QVariantMap& row) {
  if (!mounted()) return nullptr;
  nlohmann::json json = nlohmann::json::object();
  for (auto it = row.begin(); it != row.end(); ++it) {
    const QVariant& v = it.value();
    // The order of these tests matters. Strings and booleans also convert to qint64, so testing
    // for numbers first would turn the text "42" into 42 and true into 1. Values that fit none of
    // the three are left out.
    if (v.typeId() == QMetaType::QString) json[it.key().toStdString()] = v.toString().toStdString();
    else if (v.typeId() == QMetaType::Bool) json[it.key().toStdString()] = v.toBool();
    else if (v.canConvert<qint64>() && v.typeId() != QMetaType::QVariantMap) json[it.key().toStdString()] = v.toLongLong();
  }
  const XmppInvitation invitation = XmppInvitation::fromJson(json);
  if (invitation.id.empty() || invitation.jid.empty()) return nullptr;
  auto* review = new XmppInvitationReviewState(channel_, invitation, xmppChatPusher(), this);
  connect(review, &XmppInvitationReviewState::finished, this, [review] { end_review(review); });
  emit xmppInvitationDialogRequested(review);
  // Still valid even if a receiver finished the review during the signal, since its deletion waits
  // for the event loop.
  return review;
}

// This area's pages whose states are made as their routes are pushed, from
// the route's args.
void DialerShellState::addXmppPageStates() {
  // The factories capture the shell directly, as page_states_ is its own member. They read the
  // args by key, and a missing key yields a default: 0 for a number, an empty string for text.
  page_states_.add(QStringLiteral("XmppChatScreen"), QStringLiteral("screen"),
                   [this](const QVariantMap& args) { return makeXmppChatState(args); });
  page_states_.add(QStringLiteral("XmppAccountScreen"), QStringLiteral("screen"), [this](const QVariantMap& args) {
    return makeXmppAccountState(args.value(QStringLiteral("account")),
                                args.value(QStringLiteral("defaultDomain")).toString());
  });
  page_states_.add(QStringLiteral("XmppRoomsScreen"), QStringLiteral("rooms"), [this](const QVariantMap& args) {
    return makeXmppRoomsState(args.value(QStringLiteral("profileId")).toLongLong());
  });
  page_states_.add(QStringLiteral("XmppRoomActionScreen"), QStringLiteral("entry"),
                   [this](const QVariantMap&) { return makeXmppRoomActionState(); });
  // The form is given its own page's id, which it needs to take itself off the stack once the
  // room's chat opens.
  page_states_.add(QStringLiteral("XmppRoomFormScreen"), QStringLiteral("form"), [this](const QVariantMap& args) {
    return makeXmppRoomFormState(args.value(QStringLiteral("profileId")).toLongLong(),
                                 args.value(QStringLiteral("room")).toString(),
                                 args.value(QStringLiteral("pageId")).toInt());
  });
  page_states_.add(QStringLiteral("XmppRoomDetailsScreen"), QStringLiteral("details"), [this](const QVariantMap& args) {
    return makeXmppRoomDetailsState(args.value(QStringLiteral("profileId")).toLongLong(),
                                    args.value(QStringLiteral("jid")).toString());
  });
}

}  // namespace quillon::ui
