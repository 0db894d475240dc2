#pragma once

#include <QString>

namespace quillon::ui {

// The URL of a page of the shell's QML module, where the settings views are.
inline QString settings_page_url(const char* name) {
  return QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + QString::fromLatin1(name) + QStringLiteral(".qml");
}

}  // namespace quillon::ui
