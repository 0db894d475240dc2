#pragma once

// The one display of a failed call action: nothing, a dialog for a missing
// microphone or camera, or a message bar with the action and the reason.

#include <QString>

#include <functional>
#include <string>

#include "ui/app/page_stack.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

// The views of the call screens, in the shell's QML module.
inline QString call_screen_qml(const char* name) {
  return QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + QString::fromLatin1(name) + QStringLiteral(".qml");
}

inline constexpr char kCallErrorRoute[] = "/call-error";

// done runs once the dialog is closed, or at once for a message bar or
// nothing. The title is translated here; a translated title stays as it is.
void showCallError(SnackBarMessenger& messenger, PageStack& pages, const AppError& error,
                   const std::string& title = "Unable to call", std::function<void()> done = {});

}  // namespace quillon::ui
