#pragma once

namespace quillon::ui {

// Whether the desktop prefers dark: the portal's "color-scheme" setting
// (org.freedesktop.appearance), light when the portal cannot say.
bool platform_prefers_dark();

}  // namespace quillon::ui
