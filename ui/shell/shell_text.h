#pragma once

// Small shared helpers of the shell's state objects.

#include <QString>

#include <string>

#include "ui/calls/call_session.h"

namespace quillon::ui {

inline bool is_ringing_incoming(const CallSession& call) {
  return call.direction == CallDirection::kIncoming && call.phase == CallPhase::kRinging;
}

// The URL of a page of the shell's QML module.
inline QString shell_page(const char* name) {
  return QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + QString::fromLatin1(name) + QStringLiteral(".qml");
}

std::string trimmed(const std::string& text);

}  // namespace quillon::ui
