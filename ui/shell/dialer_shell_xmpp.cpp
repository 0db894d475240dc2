// The shell's factories and hooks of the XMPP views.

#include <QJSEngine>

#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_presence_state.h"
#include "ui/xmpp/xmpp_rooms_state.h"

namespace quillon::ui {

QObject* DialerShellState::makeXmppPresenceState() {
  auto* state = new XmppPresenceState(channel_, [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  });
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  state->load();
  return state;
}

QObject* DialerShellState::makeXmppRoomsState(qint64 profileId) {
  auto* state = new XmppRoomsState(channel_, profileId, xmppChatPusher());
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

XmppPagePush DialerShellState::xmppChatPusher() {
  return [guard = QPointer(this)](const QString& route, const QVariantMap& args, std::function<void()> closed) {
    if (!guard || !guard->mounted()) return closed();
    QVariantMap properties = args;
    properties.insert(QStringLiteral("qml"), shell_page("XmppChatScreen"));
    guard->pushShellRoute(route, properties, true, [closed](QVariant) { closed(); });
  };
}

void DialerShellState::reviewXmppInvitation(const QString& id) {
  if (!presented_invitation_ || QString::fromStdString(presented_invitation_->id) != id || !mounted()) return;
  const XmppInvitation invitation = *presented_invitation_;
  presented_invitation_.reset();
  // The shell owns the review until it and a chat opened from it are over.
  auto* review = new XmppInvitationReviewState(channel_, invitation, xmppChatPusher(), this);
  connect(review, &XmppInvitationReviewState::finished, review, &QObject::deleteLater);
  emit xmppInvitationDialogRequested(review);
}

}  // namespace quillon::ui
