#include "uikit/view_controller.h"

#include <QLibrary>
#include <QQuickItem>

#include <cstdio>

namespace quillon::uikit {

namespace {

bool fail(std::string& error, const std::string& why) {
  std::fprintf(stderr, "[Quillon] %s\n%s\n", why.c_str(), ViewController::kCreateFailed);
  error = ViewController::kCreateFailed;
  return false;
}

}  // namespace

std::unique_ptr<ViewController> ViewController::create(const Project& project, int width, int height,
                                                       std::string& error) {
  const auto path = project.app_library();
  // `app` is never unloaded: its code may still be on the stack of a queued
  // call or referenced by the QML engine's types at exit.
  QLibrary library(QString::fromStdString(path.string()));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    fail(error, "The UI application cannot be loaded: " + library.errorString().toStdString());
    return nullptr;
  }
  auto entry = reinterpret_cast<AppEntry>(library.resolve(kAppEntrySymbol));
  if (!entry) {
    fail(error, "The UI application " + path.string() + " has no entry " + kAppEntrySymbol + ".");
    return nullptr;
  }
  std::unique_ptr<ViewController> controller(new ViewController());
  controller->project_ = project;
  controller->entry_ = entry;
  controller->messenger_ = Messenger::create();
  controller->view_ = std::make_unique<View>(width, height);
  controller->ui_ = std::make_unique<UiEnd>(controller->messenger_);
  return controller;
}

ViewController::~ViewController() {
  // The calls still waiting are dropped unrun, and results answered later
  // find nobody to deliver to.
  messenger_->close();
  // The root item may hold channels on the UI end: it goes first.
  view_.reset();
  ui_.reset();
}

bool ViewController::start(PluginRegistry& plugins, std::string& error) {
  PluginContext plugin_context{view_->engine(), ui_.get(), view_.get(), AssetFolder(project_.assets_folder())};
  if (!plugins.register_all(plugin_context, error)) return false;
  if (started_) return true;
  started_ = true;
  AppContext context;
  context.arguments = project_.arguments;
  context.ui = ui_.get();
  context.assets = AssetFolder(project_.assets_folder());
  context.engine = view_->engine();
  context.view = view_.get();
  std::string why;
  if (!entry_(context, why)) {
    error = "The UI application failed to start: " + why;
    return false;
  }
  if (!view_->root_item()) {
    error = "The UI application set no root item.";
    return false;
  }
  return true;
}

}  // namespace quillon::uikit
