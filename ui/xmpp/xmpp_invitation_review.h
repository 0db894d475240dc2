#pragma once

// The review of one pending XMPP invitation: its dialog's texts and answer,
// and the room's chat once a room invitation is accepted.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

// Opens a page by route and tells when it has closed.
using XmppPagePush = std::function<void(const QString& route, const QVariantMap& args, std::function<void()> closed)>;

class XmppInvitationReviewState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString from READ from CONSTANT)
  Q_PROPERTY(QString jid READ jid CONSTANT)
  Q_PROPERTY(QString account READ account CONSTANT)
  Q_PROPERTY(QString reason READ reason CONSTANT)
  Q_PROPERTY(bool room READ room CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(bool answering READ answering NOTIFY answeringChanged)

 public:
  XmppInvitationReviewState(uikit::UiChannel& channel, XmppInvitation invitation, XmppPagePush push,
                            QObject* parent = nullptr);

  QString from() const { return QString::fromStdString(invitation_.from); }
  QString jid() const { return QString::fromStdString(invitation_.jid); }
  QString account() const { return QString::fromStdString(invitation_.account); }
  QString reason() const { return QString::fromStdString(invitation_.reason); }
  bool room() const { return invitation_.room(); }
  QString error() const { return error_; }
  bool answering() const { return answering_; }
  const XmppInvitation& invitation() const { return invitation_; }

  // Sends the answer; the dialog closes only when it went through.
  Q_INVOKABLE void respond(bool accept);
  // Puts the invitation off: nothing goes to the engine.
  Q_INVOKABLE void later();

 signals:
  void errorChanged();
  void answeringChanged();
  // The dialog's result: true, false, or an undefined value when put off.
  void closeDialog(const QVariant& result);
  // The review, and a room chat opened from it, are over.
  void finished();

 private:
  void closeWith(const QVariant& result);

  XmppService xmpp_;
  XmppInvitation invitation_;
  XmppPagePush push_;
  QString error_;
  bool answering_ = false;
  bool closed_ = false;
};

}  // namespace quillon::ui
