#pragma once

#include <memory>
#include <string>

#include "uikit/app_entry.h"
#include "uikit/endpoint.h"
#include "uikit/messenger.h"
#include "uikit/plugin_registry.h"
#include "uikit/project.h"
#include "uikit/view.h"

namespace quillon::uikit {

// The UI toolkit's view controller: `app` loaded from the project, its view
// and QML engine, and the UI end of the messenger. Made and used on the GUI
// thread; the host attaches its NativeEnd to messenger() on the host thread.
class ViewController {
 public:
  static constexpr char kCreateFailed[] = "Failed to create view controller.";

  // Loads data/app.so and finds its entry, then makes the view (hidden) and
  // the UI end. A missing file or entry fails with kCreateFailed, which is
  // also written to standard error.
  static std::unique_ptr<ViewController> create(const Project& project, int width, int height, std::string& error);

  ~ViewController();

  const std::shared_ptr<Messenger>& messenger() const { return messenger_; }
  UiEnd& ui_end() { return *ui_; }
  View& view() { return *view_; }
  const Project& project() const { return project_; }

  // Runs the plugin registrants that have not run, then, once, the entry of
  // `app`, which sets the root item while the window is still hidden.
  bool start(PluginRegistry& plugins, std::string& error);

 private:
  ViewController() = default;

  Project project_;
  AppEntry entry_ = nullptr;
  bool started_ = false;
  std::shared_ptr<Messenger> messenger_;
  std::unique_ptr<View> view_;
  std::unique_ptr<UiEnd> ui_;
};

}  // namespace quillon::uikit
