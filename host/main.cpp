// Pellidor: one instance per mode; a later start hands its launch links to
// the running one and brings its window to the front.

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/bootstrap.h"
#include "engines/media/audio_device/windows_audio_device.h"
#include "host/app_window.h"
#include "host/host_services.h"
#include "host/launch_links.h"
#include "host/quick_renderer.h"
#include "host/single_instance.h"
#include "host/toast_identity.h"
#include "uikit/project.h"
#include "uikit/webview/web_view_plugin.h"

int main(int argc, char** argv) {
  using namespace quillon;
  std::vector<std::string> arguments = host::arguments_from_argv(argc, argv);
  const bool wallboard = host::is_wallboard(arguments);
  std::string error;
  host::InstancePaths paths;
  if (!host::instance_paths(wallboard, paths, error)) {
    std::fprintf(stderr, "[Quillon] %s\n", error.c_str());
    return 1;
  }
  host::InstanceLock lock;
  switch (lock.acquire(paths.lock, error)) {
    case host::InstanceLock::Result::kFailed:
      std::fprintf(stderr, "[Quillon] %s\n", error.c_str());
      return 1;
    case host::InstanceLock::Result::kHeldElsewhere: {
      std::vector<std::string> links;
      for (const auto& argument : arguments) {
        if (host::is_launch_link(argument)) links.push_back(argument);
      }
      return host::forward_links(paths.socket, links);
    }
    case host::InstanceLock::Result::kAcquired:
      break;
  }
  if (!wallboard) {
    // A link clicked in another program starts us with it; this start then
    // finds the running instance and forwards it.
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (!host::register_link_handler(program, host::program_images_folder() + "/logo.png", error)) {
      std::fprintf(stderr, "[Quillon] The link handler entry was not written: %s\n", error.c_str());
    }
  }
  uikit::Project project;
  if (!uikit::Project::beside_program(std::move(arguments), project, error)) {
    std::fprintf(stderr, "[Quillon] %s\n", error.c_str());
    return 1;
  }
  host::choose_quick_renderer();
  uikit::PluginRegistry plugins;
  if (!plugins.add(uikit::web_view_plugin(), error)) {
    std::fprintf(stderr, "[Quillon] %s\n", error.c_str());
    return 1;
  }
  plugins.run_before_application();
  QApplication application(argc, argv);
  host::MainWindowOptions options;
  options.wallboard = wallboard;
  options.socket_path = paths.socket;
  options.plugins = &plugins;
  options.bootstrap = [](engine::BootstrapHost& boot) { engine::run_engine_bootstrap(boot); };
  options.extend_services = [](host::HostServices& services) {
    // The ringtone and the ringback on the sound server.
    services.make_ring_player = [](int kind) -> std::unique_ptr<host::RingPlayer> {
      return std::make_unique<host::RingtonePlayer>(kind, nullptr);
    };
    services.set_audio_volume = [](double factor) { media::set_windows_audio_volume(static_cast<float>(factor)); };
    services.select_audio_endpoints = [](const std::string& playout, const std::string& capture) {
      media::select_windows_audio_endpoints(playout, capture);
    };
  };
  return host::run_main_window(project, options);
}
