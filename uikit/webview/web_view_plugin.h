#pragma once

// The web view plugin: readies the graphics set-up the web engine needs
// before the application object exists and tells the UI, through the
// context property "helpWebViewReady", that its web view can be made.

#include "uikit/plugin_registry.h"

namespace quillon::uikit {

Plugin web_view_plugin();

}  // namespace quillon::uikit
