/*
 * Carries one invitation's answer to the engine and turns the outcome into signals for the dialog.
 * respond and later both end in closeWith, which emits the result once. An accepted room
 * invitation goes on to the chat page, and finished then waits until that page has closed. A
 * failed answer leaves the dialog open with an error text, so the user can answer again.
 */
#include "ui/xmpp/xmpp_invitation_review.h"

#include <QPointer>

#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

XmppInvitationReviewState::XmppInvitationReviewState(uikit::UiChannel& channel, XmppInvitation invitation,
                                                     XmppPagePush push, QObject* parent)
    : QObject(parent), xmpp_(channel), invitation_(std::move(invitation)), push_(std::move(push)) {}

void XmppInvitationReviewState::respond(bool accept) {
  if (answering_ || closed_) return;
  answering_ = true;
  emit answeringChanged();
  if (!error_.isEmpty()) {
    error_.clear();
    emit errorChanged();
  }
  // The reply may come after the review is destroyed, so the callback tests the guard before it
  // touches a member.
  invitation_.respond(xmpp_, accept, [guard = QPointer(this), accept](Status s) {
    if (!guard || guard->closed_) return;
    guard->answering_ = false;
    emit guard->answeringChanged();
    if (!s.ok()) {
      guard->error_ = QString::fromStdString(XmppService::errorText(s.error()));
      emit guard->errorChanged();
      return;
    }
    guard->closeWith(accept);
  });
}

void XmppInvitationReviewState::later() {
  if (answering_) return;
  closeWith(QVariant());
}

void XmppInvitationReviewState::closeWith(const QVariant& result) {
  if (closed_) return;
  closed_ = true;
  emit closeDialog(result);
  // An undefined result is not valid, so putting off finishes here at once, as do a refusal, an
  // invitation that is not for a room and an empty push_.
  if (!(result.isValid() && result.toBool() && invitation_.room() && push_)) return emit finished();
  // The room's chat, named after the room address's local part.
  const QString jid = QString::fromStdString(invitation_.jid);
  const QVariantMap args{{"jid", jid},
                         {"profileId", QVariant::fromValue<qint64>(invitation_.profileId)},
                         {"displayName", jid.section('@', 0, 0)},
                         {"room", true}};
  push_(QStringLiteral("/xmpp-chat"), args, [guard = QPointer(this)] {
    if (guard) emit guard->finished();
  });
}

}  // namespace quillon::ui
