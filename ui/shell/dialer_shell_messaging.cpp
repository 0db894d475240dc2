// The shell's factories of the SIP messaging views.

#include <QGuiApplication>
#include <QPointer>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/qml_attachment_save_dialog.h"
#include "ui/messaging/chat/qml_message_file_dialog.h"
#include "ui/messaging/sip/message_recipient_screen_state.h"
#include "ui/messaging/sip/sip_message_screen_state.h"
#include "ui/messaging/sip/sip_presence_feed.h"
#include "ui/shell/dialer_shell_state.h"

namespace quillon::ui {

// Picks the window the dialogs are given: each QQuickWindow found overwrites the one before, so
// the last in Qt's list wins, and window stays null when there is none. Without an engine both
// pointers come back empty, and makeSipMessageState passes them on like that.
DialerShellState::FileDialogs DialerShellState::file_dialogs() {
  // The shell is made in C++ and only wrapped by QML, so it has no QML
  // context: its engine is the one that wraps it.
  QQmlEngine* engine = qmlEngine(this);
  if (!engine) engine = qobject_cast<QQmlEngine*>(qjsEngine(this));
  if (!engine) return {};
  QWindow* window = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (qobject_cast<QQuickWindow*>(w)) window = w;
  }
  return {std::make_shared<QmlMessageFileDialog>(*engine, window),
          std::make_shared<QmlAttachmentSaveDialog>(*engine, window)};
}

// Builds one conversation's state from loosely typed route args; a missing key reads as an empty
// string or false. The state has no parent, so script ownership lets the engine collect it once
// nothing refers to it.
QObject* DialerShellState::makeSipMessageState(const QVariantMap& args) {
  SipMessageScreenInputs inputs;
  inputs.channel = &channel_;
  inputs.lifecycle = &lifecycle_;
  inputs.navigator = &app_pages_;
  inputs.uri = args.value("uri").toString().toStdString();
  inputs.sms = args.value("sms").toBool();
  const QVariant profile = args.value("profileId");
  bool numeric = false;
  const qint64 id = profile.toLongLong(&numeric);
  // A profile id counts only when it is present, non-null, numeric and positive: "42" gives 42,
  // while "abc", 0 or -1 leave profile_id unset.
  if (profile.isValid() && !profile.isNull() && numeric && id > 0) inputs.profile_id = id;
  // The presence of the displayName key decides, not its content: an empty displayName still wins
  // over name. Outer blanks are trimmed afterwards, so " Ann " becomes "Ann".
  const QString name = args.contains("displayName") ? args.value("displayName").toString() : args.value("name").toString();
  inputs.name = name.trimmed().toStdString();
  inputs.account_label = args.value("accountLabel").toString().toStdString();
  FileDialogs dialogs = file_dialogs();
  inputs.files = std::move(dialogs.files);
  inputs.save = std::move(dialogs.save);
  // The state belongs to script and can outlive the shell, so the callback holds a QPointer and
  // drops the text once the shell is gone.
  inputs.notify = [guard = QPointer(this)](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(quillon::ui::tr(text)));
  };
  auto* state = new SipMessageScreenState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makeSipPresenceFeed() {
  auto* feed = new SipPresenceFeed(channel_);
  QJSEngine::setObjectOwnership(feed, QJSEngine::JavaScriptOwnership);
  return feed;
}

QObject* DialerShellState::makeMessageRecipientState(const QString& kind) {
  auto* state = new MessageRecipientScreenState(channel_, deps_->snapshots(), kind);
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// This area's pages whose states are made as their routes are pushed, from
// the route's args.
void DialerShellState::addMessagingPageStates() {
  page_states_.add(QStringLiteral("SipMessageScreen"), QStringLiteral("screen"),
                   [this](const QVariantMap& args) { return makeSipMessageState(args); });
  // A missing or empty kind opens the picker as "SMS"; any other value is passed through
  // unchanged.
  page_states_.add(QStringLiteral("MessageRecipientScreen"), QStringLiteral("picker"), [this](const QVariantMap& args) {
    const QString kind = args.value(QStringLiteral("kind")).toString();
    return makeMessageRecipientState(kind.isEmpty() ? QStringLiteral("SMS") : kind);
  });
}

}  // namespace quillon::ui
