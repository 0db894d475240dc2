/*
 * Registers the settings states, and the updater used beside them, as QML types that views can
 * name but not create. The objects themselves reach a view from C++, and the registration supplies
 * the type that the view's property is checked against. As elsewhere in this folder, the structs
 * are empty and independent of one another, and the element name equals the foreign class's name.
 */
#pragma once

// The settings pages' states, declared to the shell's QML module by type
// (their classes live in the libraries below the module); only C++ makes
// them.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui/settings/pages/about_screen_state.h"
#include "ui/settings/pages/accounts_screen_state.h"
#include "ui/settings/pages/advanced_sip_state.h"
#include "ui/settings/pages/call_handling_screen_state.h"
#include "ui/settings/pages/desktop_devices_state.h"
#include "ui/settings/pages/dnd_rule_screen_state.h"
#include "ui/settings/pages/help_screen_state.h"
#include "ui/settings/pages/outlook_integration_state.h"
#include "ui/settings/pages/permissions_screen_state.h"
#include "ui/settings/pages/preferences_screen_state.h"
#include "ui/settings/pages/qos_settings_state.h"
#include "ui/settings/pages/settings_screen_state.h"
#include "ui/settings/pages/sip_account_details_state.h"
#include "ui/settings/pages/sip_log_screen_state.h"
#include "ui/settings/pages/windows_update_screen_state.h"
#include "ui/settings/update/windows_updater.h"

namespace quillon::ui::shell_qml {

// Foreign classes are spelt with their full namespace, since the macro also records the name as
// text for the QML tooling.
struct SettingsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SettingsScreenState)
  QML_NAMED_ELEMENT(SettingsScreenState)
  QML_UNCREATABLE("Made by the shell for the Settings tab.")
};

struct PermissionsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::PermissionsScreenState)
  QML_NAMED_ELEMENT(PermissionsScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct AccountsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::AccountsScreenState)
  QML_NAMED_ELEMENT(AccountsScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct SipAccountDetailsStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SipAccountDetailsState)
  QML_NAMED_ELEMENT(SipAccountDetailsState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct AdvancedSipStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::AdvancedSipState)
  QML_NAMED_ELEMENT(AdvancedSipState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// PageStates passes a state as a plain QObject pointer in the route's properties. A view property
// declared as AboutScreenState narrows that to this class, so its members are known by type.
struct AboutScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::AboutScreenState)
  QML_NAMED_ELEMENT(AboutScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// Declared by one of the page headers above, none of which is named after it. Its text speaks of
// one object for each showing, so a view should not expect values to carry over from an earlier
// one.
struct ResetDialogStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ResetDialogState)
  QML_NAMED_ELEMENT(ResetDialogState)
  QML_UNCREATABLE("Made by the shell for each showing of the dialog.")
};

struct SipLogScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SipLogScreenState)
  QML_NAMED_ELEMENT(SipLogScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// Unlike the page states around it, this is described as a single object for the whole shell, so
// what one view changes on it is seen by the others that hold it.
struct WindowsUpdaterType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::WindowsUpdater)
  QML_NAMED_ELEMENT(WindowsUpdater)
  QML_UNCREATABLE("The shell's one updater.")
};

struct WindowsUpdateScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::WindowsUpdateScreenState)
  QML_NAMED_ELEMENT(WindowsUpdateScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// Distinct from WindowsUpdateScreenState: the footer and the update page are handed objects of
// different classes, and a property typed for one names the wrong element for the other.
struct WindowsUpdateNoticeStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::WindowsUpdateNoticeState)
  QML_NAMED_ELEMENT(WindowsUpdateNoticeState)
  QML_UNCREATABLE("Made by the shell for its footer.")
};

struct PreferencesScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::PreferencesScreenState)
  QML_NAMED_ELEMENT(PreferencesScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// Has no include of its own name either, so removing a header that looks unrelated can break this
// registration.
struct AlertsAndSoundsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::AlertsAndSoundsScreenState)
  QML_NAMED_ELEMENT(AlertsAndSoundsScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct DesktopDevicesStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DesktopDevicesState)
  QML_NAMED_ELEMENT(DesktopDevicesState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct QosSettingsStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::QosSettingsState)
  QML_NAMED_ELEMENT(QosSettingsState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// Being uncreatable bars only instances made in QML; enums that a registered class exposes can
// still be reached through its element name.
struct CallHandlingScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::CallHandlingScreenState)
  QML_NAMED_ELEMENT(CallHandlingScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct DndRuleScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DndRuleScreenState)
  QML_NAMED_ELEMENT(DndRuleScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct HelpScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::HelpScreenState)
  QML_NAMED_ELEMENT(HelpScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// A second help element beside HelpScreenState, with its class also brought in by a header of
// another name.
struct HelpWebStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::HelpWebState)
  QML_NAMED_ELEMENT(HelpWebState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// No platform condition surrounds this type or the Windows ones above, so their headers have to
// compile wherever this module is built.
struct OutlookIntegrationStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::OutlookIntegrationState)
  QML_NAMED_ELEMENT(OutlookIntegrationState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

}  // namespace quillon::ui::shell_qml
