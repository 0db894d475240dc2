/*
 * Builds what the start-up page needs to open the home page: a QML address and a make function
 * that turns a start-up seed into a running shell state. The first call also registers the QML
 * types. On each use, make copies the seed into ShellInputs, adds the captured services and
 * timings, and runs initState before it returns the shell.
 */
#include "ui/shell/shell_factory.h"

#include "ui/controls/action_accessibility.h"
#include "ui/desktop/desktop_workspace_state.h"
#include "ui/messaging/chat/chat_qml_types.h"
#include "ui/messaging/chat/emoji_dialog_state.h"
#include "ui/messaging/sip/sip_message_controls.h"
#include "ui/shell/bars/registration_badge.h"
#include "ui/shell/shell_text.h"
#include "ui/xmpp/xmpp_room_avatar.h"

extern void qml_register_types_Quillon_Shell();

namespace quillon::ui {

ShellFactory dialer_shell_factory(ShellTimings timings, std::optional<ShellServices> services) {
  // The initialiser of a function-local static runs once per process, even with calls from several
  // threads, so later calls only build another factory.
  static const bool once = [] {
    qml_register_types_Quillon_Shell();
    install_action_accessibility();
    register_desktop_qml_types();
    register_chat_qml_types();
    register_sip_messaging_qml();
    register_xmpp_qml_types();
    return true;
  }();
  (void)once;
  ShellFactory factory;
  factory.url = shell_page("DialerShell");
  factory.make = [timings, services](const ShellSeed& seed) -> QObject* {
    // A seed without dependencies leaves the emoji store as it was.
    if (seed.dependencies) set_emoji_recent_store(&seed.dependencies->preferenceStore());
    ShellInputs inputs;
    inputs.dependencies = seed.dependencies;
    inputs.channel = seed.channel;
    inputs.headset = seed.headset;
    inputs.outlook = seed.outlook;
    inputs.app_pages = seed.pages;
    inputs.lifecycle = seed.lifecycle;
    inputs.messenger = seed.messenger;
    inputs.initial_call = seed.initial_call;
    inputs.initial_incoming = seed.initial_incoming;
    inputs.services = services;
    inputs.timings = timings;
    auto* shell = new DialerShellState(std::move(inputs));
    shell->initState();
    return shell;
  };
  return factory;
}

}  // namespace quillon::ui
