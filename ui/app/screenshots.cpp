// Saves PNGs of the start-up screens and of the shared controls, light and
// dark, for a person to look at: quillon_ui_screenshots <folder> [group].
// Each group of scenes lives in a screenshots_<group>.cpp of its own.

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>

#include "ui/app/screenshots.h"
#include "uikit/webview/web_view_plugin.h"

// Prepares the environment, creates the application object and then runs either the one group
// named by the second argument or the whole set. Scene functions that take a dark flag are called
// once per theme from here, while the others, such as the call cards, go through both themes
// themselves. Results are gathered with &=, which evaluates its right side even after a failure,
// so one bad group does not stop the next. The exit code is 0 only if every scene that ran
// reported success, and 1 otherwise.
int main(int argc, char** argv) {
  using namespace quillon::screenshots;
  // Has to be set before Qt Quick picks its renderer. A value already in the environment wins, so
  // another backend can be tried without a rebuild.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // The help page's web view starts before the application object.
  quillon::uikit::web_view_plugin().before_application();
  QGuiApplication app(argc, argv);
  // Without an argument the path is relative to the working directory.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
  QDir().mkpath(folder);
  // The two start-up snapshots handed to the scenes: one with no account at all, one with a single
  // enabled and active account. Scenes that need more build their own.
  const char* empty = R"({"accounts": [], "hostedProfiles": []})";
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  // A second argument names one group of scenes to shoot alone.
  if (argc > 2 && QByteArray(argv[2]) == "recents") return shoot_recents_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "contacts") return shoot_contacts_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "contactsip") return shoot_contact_sip_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "voicemail") return shoot_voicemail_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "update") return shoot_update_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "attachments") {
    bool shot = true;
    // Inside one pass && skips the chat shots when the attachment shots fail, but the dark pass
    // still runs after a failed light one.
    for (const bool dark : {false, true}) shot &= shoot_attachments(folder, dark) && shoot_chat(folder, dark);
    return shot ? 0 : 1;
  }
  if (argc > 2 && QByteArray(argv[2]) == "chatui") {
    bool shot = true;
    for (const bool dark : {false, true}) shot &= shoot_chat_components(folder, dark);
    return shot ? 0 : 1;
  }
  if (argc > 2 && QByteArray(argv[2]) == "presence") return shoot_presence_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "callhandling") return shoot_call_handling_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "callcards") return shoot_call_card_scenes(folder) ? 0 : 1;
  // This group has no line of its own in the full run below, where it comes as part of the shell
  // scenes.
  if (argc > 2 && QByteArray(argv[2]) == "callscreens") return shoot_call_screen_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "callextras") return shoot_call_extras_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "outcome") return shoot_outcome_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "sipmessage") return shoot_sip_message_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "conference") return shoot_conference_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "accounts") return shoot_account_scenes(folder) ? 0 : 1;
  // One name covers two groups here. The conditional binds looser than &&, so the exit code is 0
  // only if both succeed, and the room scenes are skipped when the first group fails.
  if (argc > 2 && QByteArray(argv[2]) == "xmppscreens")
    return shoot_xmpp_screen_scenes(folder, account) && shoot_xmpp_room_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "xmpp") return shoot_xmpp_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "teamchat") return shoot_teamchat_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "buddies") return shoot_buddies_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "wallboard") return shoot_wallboard_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "listmenu") return shoot_list_menu_scenes(folder, account) ? 0 : 1;
  // Reached without a second argument, and also with a name that matches none of the groups above,
  // in which case everything is shot.
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot_startup_scenes(folder, dark, empty, account);
    ok &= shoot_controls(folder, dark);
    ok &= shoot_attachments(folder, dark);
    ok &= shoot_chat(folder, dark);
    ok &= shoot_chat_components(folder, dark);
    // The last argument is the picker's empty flag, so each theme gets the picker both filled and
    // empty.
    ok &= shoot_favorite_picker(folder, dark, false);
    ok &= shoot_favorite_picker(folder, dark, true);
    ok &= shoot_favorite_number_picker(folder, dark);
  }
  ok &= shoot_shell_scenes(folder, account);
  ok &= shoot_workspace_scenes(folder, account);
  ok &= shoot_list_menu_scenes(folder, account);
  ok &= shoot_account_scenes(folder);
  ok &= shoot_settings_scenes(folder, account);
  ok &= shoot_contact_import_scenes(folder, account);
  ok &= shoot_add_account_scenes(folder, account);
  ok &= shoot_call_card_scenes(folder);
  // Takes the snapshot without accounts, unlike its neighbours.
  ok &= shoot_sip_login_scenes(folder, empty);
  ok &= shoot_settings_page_scenes(folder, account);
  ok &= shoot_recents_scenes(folder);
  ok &= shoot_contacts_scenes(folder);
  ok &= shoot_contact_sip_scenes(folder);
  ok &= shoot_voicemail_scenes(folder);
  ok &= shoot_update_scenes(folder, account);
  ok &= shoot_presence_scenes(folder);
  ok &= shoot_call_handling_scenes(folder, account);
  ok &= shoot_call_extras_scenes(folder);
  ok &= shoot_outcome_scenes(folder);
  ok &= shoot_sip_message_scenes(folder, account);
  ok &= shoot_conference_scenes(folder);
  ok &= shoot_xmpp_screen_scenes(folder, account);
  ok &= shoot_xmpp_room_scenes(folder, account);
  ok &= shoot_xmpp_scenes(folder, account);
  ok &= shoot_teamchat_scenes(folder);
  ok &= shoot_buddies_scenes(folder);
  ok &= shoot_wallboard_scenes(folder);
  return ok ? 0 : 1;
}
