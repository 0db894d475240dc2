#pragma once

// The onboarding and permission states the app's views declare by type.
// Their classes live in the settings library below this QML module, so each
// is registered here as a foreign type under its own name; only C++ makes
// them.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui/settings/initial_permissions_state.h"
#include "ui/settings/onboarding/provider_sign_in_state.h"

namespace quillon::ui::app_qml {

struct ProviderSignInStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ProviderSignInState)
  QML_NAMED_ELEMENT(ProviderSignInState)
  QML_UNCREATABLE("Made by the page's opener.")
};

struct ProviderSipLoginStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ProviderSipLoginState)
  QML_NAMED_ELEMENT(ProviderSipLoginState)
  QML_UNCREATABLE("Made by the sign-in state.")
};

struct InitialPermissionsStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::InitialPermissionsState)
  QML_NAMED_ELEMENT(InitialPermissionsState)
  QML_UNCREATABLE("Made by the root state for the permission setup.")
};

}  // namespace quillon::ui::app_qml
