// The XMPP pages' states.

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

#include "ui/messaging/chat/qml_attachment_save_dialog.h"
#include "ui/messaging/chat/qml_message_file_dialog.h"
#include "ui/settings/provisioning_service.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"
#include "ui/xmpp/xmpp_account_screen_state.h"
#include "ui/xmpp/xmpp_attachment_repository.h"
#include "ui/xmpp/xmpp_chat_screen_state.h"

namespace quillon::ui {

// The state is made without a parent and handed to the QML engine, which deletes it once no script
// holds it. The channel and the pages go in by address and stay the shell's own.
QObject* DialerShellState::makeXmppAccountState(const QVariant& account, const QString& defaultDomain) {
  XmppAccountScreenInputs inputs;
  inputs.channel = &channel_;
  inputs.dialogs = &app_pages_;
  inputs.poll = timings_.settings_poll;
  std::optional<nlohmann::json> row;
  // A null or non-map account leaves row empty, so the state is built without a row. The null test
  // is separate because a null variant can still be of a type that converts.
  if (account.canConvert<QVariantMap>() && !account.isNull()) row = xmpp_row_from_map(account.toMap());
  auto* state = new XmppAccountScreenState(std::move(inputs), std::move(row), defaultDomain.toStdString());
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

// Missing keys are not errors here: an absent profileId reads as 0, absent texts as empty strings
// and absent flags as false.
QObject* DialerShellState::makeXmppChatState(const QVariantMap& args) {
  XmppChatScreenInputs inputs;
  inputs.channel = &channel_;
  inputs.lifecycle = &lifecycle_;
  inputs.navigator = &app_pages_;
  inputs.poll = timings_.xmpp_chat_poll;
  inputs.profile_id = args.value("profileId").toLongLong();
  inputs.jid = args.value("jid").toString().trimmed().toStdString();
  inputs.name = args.value("displayName").toString().trimmed().toStdString();
  // Openers name the flag either way.
  inputs.room = args.value("group").toBool() || args.value("room").toBool();
  inputs.attachments = [](XmppCommand command, int64_t profile, bool group) {
    XmppAttachmentOptions options;
    // A test build's whole-program runs trust their loopback server's CA.
    options.tls = test_ca_tls();
    return std::make_unique<XmppAttachmentRepository>(std::move(command), profile, group, std::move(options));
  };
  // The state belongs to the QML engine and may outlive the shell, so the callback holds a
  // QPointer, which turns null when the shell is destroyed. The text is then dropped.
  inputs.notify = [guard = QPointer(this)](const std::string& text) {
    if (guard) guard->messenger_.show(QString::fromStdString(text));
  };
  inputs.roomDetails = [guard = QPointer(this)](int64_t profile, const std::string& jid,
                                                std::function<void(QVariant)> done) {
    // With the shell gone no page is pushed and done is not called.
    if (!guard) return;
    guard->pushShellRoute(QString::fromLatin1(kXmppRoomDetailsRoute),
                          {{"qml", shell_page("XmppRoomDetailsScreen")},
                           {"profileId", QVariant::fromValue<qint64>(profile)},
                           {"jid", QString::fromStdString(jid)}},
                          true, std::move(done));
  };
  FileDialogs dialogs = file_dialogs();
  inputs.files = std::move(dialogs.files);
  inputs.save = std::move(dialogs.save);
  auto* state = new XmppChatScreenState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

}  // namespace quillon::ui
