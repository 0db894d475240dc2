#pragma once

// What the screenshot tool's scenes share: a start-up run of the app over a
// scripted native program, sheets of views alone in a window, and the groups
// of scenes main() runs.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>

#include "ui/app/app_main.h"
#include "ui/controls/control_colors.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/theme_qml.h"

namespace quillon::screenshots {

using uikit::MethodReply;
using uikit::Value;

// Saves what the window shows once its events have run; prints the path.
bool save(QQuickWindow& window, const QString& path);
QQmlEngine& engine();
void tear_down(QQuickItem* root);
// Puts root in window, both of that size (the window is not shown yet).
void place(QQuickWindow& window, QQuickItem* root, QSize size);
bool save_view(QQuickItem* root, const QString& path);

// One start-up run against a scripted native program, shown in a window.
struct Scene {
  std::function<void(ui::testing::ScriptedChannel&)> script;
  QSize size{420, 650};
  // Run on the run's own folder before the app starts (seeds its preferences).
  std::function<void(const QTemporaryDir&)> prepare = {};
};

// Changes to the app's options for the shots taken while it is set.
std::function<void(ui::AppOptions&)>& scene_options();

// Starts the app on that snapshot, runs step, and saves <name>-light.png or
// <name>-dark.png to folder.
bool shoot(const QString& folder, const char* uiSnapshot, bool dark, const QString& name,
           const std::function<void(ui::StartupApp&)>& step = {}, bool slow_retries = false, const Scene& scene = {});
bool shoot_sheet(QQmlComponent& component, const QVariantMap& properties, QSize size, const QString& path,
                 const std::function<void(QQuickItem*)>& prepare = {});

ui::DialerShellState* shell_of(ui::StartupApp& app);
void settle(int ms);
QQuickItem* find_shown(const char* name);
Value call_list(const char* id, int state, bool incoming, const char* remote, const char* number);

// The groups of scenes, each in its own source.
bool shoot_startup_scenes(const QString& folder, bool dark, const char* empty, const char* account);
bool shoot_sip_login_scenes(const QString& folder, const char* empty);

bool shoot_controls(const QString& folder, bool dark);
bool shoot_attachments(const QString& folder, bool dark);
bool shoot_chat(const QString& folder, bool dark);
bool shoot_chat_components(const QString& folder, bool dark);

bool shoot_shell_scenes(const QString& folder, const char* account);
// The call screens alone (part of the shell scenes).
bool shoot_call_screen_scenes(const QString& folder, const char* account);
bool shoot_presence_scenes(const QString& folder);

bool shoot_workspace_scenes(const QString& folder, const char* account);
bool shoot_list_menu_scenes(const QString& folder, const char* account);
bool shoot_wallboard_scenes(const QString& folder);

bool shoot_favorite_picker(const QString& folder, bool dark, bool empty);
bool shoot_favorite_number_picker(const QString& folder, bool dark);
bool shoot_contact_import_scenes(const QString& folder, const char* account);
bool shoot_contacts_scenes(const QString& folder);
bool shoot_contact_sip_scenes(const QString& folder);

bool shoot_account_scenes(const QString& folder);
bool shoot_settings_scenes(const QString& folder, const char* account);
bool shoot_add_account_scenes(const QString& folder, const char* account);
bool shoot_settings_page_scenes(const QString& folder, const char* account);
bool shoot_update_scenes(const QString& folder, const char* account);
bool shoot_call_handling_scenes(const QString& folder, const char* account);

bool shoot_call_card_scenes(const QString& folder);
bool shoot_call_extras_scenes(const QString& folder);
bool shoot_outcome_scenes(const QString& folder);
bool shoot_conference_scenes(const QString& folder);

bool shoot_recents_scenes(const QString& folder);
bool shoot_voicemail_scenes(const QString& folder);

bool shoot_sip_message_scenes(const QString& folder, const char* account);
bool shoot_teamchat_scenes(const QString& folder);

bool shoot_xmpp_screen_scenes(const QString& folder, const char* account);
bool shoot_xmpp_scenes(const QString& folder, const char* account);
bool shoot_buddies_scenes(const QString& folder);
bool shoot_xmpp_room_scenes(const QString& folder, const char* account);

}  // namespace quillon::screenshots
