#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uikit/assets.h"

class QQmlEngine;

namespace quillon::uikit {

class UiEnd;
class View;

// What a plugin gets when it registers: the QML engine to register types or
// image providers with, the UI end for its channels, the view and the
// asset folder.
struct PluginContext {
  QQmlEngine* engine = nullptr;
  UiEnd* ui = nullptr;
  View* view = nullptr;
  AssetFolder assets;
};

struct Plugin {
  std::string name;
  // Runs once, before the UI's entry. Returns false with error set when the
  // plugin cannot work; the view then fails to start.
  std::function<bool(PluginContext& context, std::string& error)> register_plugin;
  // Optional: runs once before the application object exists (for settings
  // Qt reads only then).
  std::function<void()> before_application;
};

// The plugins of the program, by name, each run once in the order added.
class PluginRegistry {
 public:
  // A second plugin of the same name, or one without a registrant, is refused.
  bool add(Plugin plugin, std::string& error);
  // Call before the application object is made.
  void run_before_application();
  // Runs the registrants not run yet. Stops at the first that fails.
  bool register_all(PluginContext& context, std::string& error);

  std::vector<std::string> names() const;

 private:
  struct Entry {
    Plugin plugin;
    bool hook_ran = false;
    bool registered = false;
  };
  std::vector<Entry> entries_;
};

}  // namespace quillon::uikit
