#pragma once

class QQmlEngine;

namespace quillon::ui {

// Registers Quillon.Controls with the engine: its types, the qrc import path
// and the avatar image provider. Once per engine.
void register_controls_module(QQmlEngine& engine);

}  // namespace quillon::ui
