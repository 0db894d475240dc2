#pragma once

// The main window: the UI view's window on the GUI thread, the host thread
// with the main channel object, the launch-link queues and their server.

#include <functional>
#include <string>

#include "host/app_channel.h"
#include "host/host_services.h"
#include "uikit/plugin_registry.h"
#include "uikit/project.h"

namespace quillon::host {

struct WindowGeometry {
  int x = 10;
  int y = 10;
  int width = 420;
  int height = 650;
  int min_width = 420;
  int min_height = 650;
};
WindowGeometry window_geometry(bool wallboard);
inline const char* window_title(bool wallboard) { return wallboard ? "Wallboard" : "Pellidor"; }

struct MainWindowOptions {
  bool wallboard = false;
  // The mode's link socket; empty serves none.
  std::string socket_path;
  AppChannel::Bootstrap bootstrap;
  // Fills in services beyond the defaults (media, devices) before the
  // channel object is made.
  std::function<void(HostServices&)> extend_services;
  int poll_interval_ms = kCallPollIntervalMs;
  // The program's plugins, their early hook already run; none: no plugins.
  uikit::PluginRegistry* plugins = nullptr;
};

// Needs a QApplication. Runs until the window closes; the exit code.
int run_main_window(const uikit::Project& project, const MainWindowOptions& options);

}  // namespace quillon::host
