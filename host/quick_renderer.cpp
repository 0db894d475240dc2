/*
 * Picks Qt Quick's software renderer when the environment names no renderer and the device folder
 * shows no GPU. Both inputs are parameters of the decision, so it can be tried without touching
 * the real system.
 */
#include "host/quick_renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdlib>
#include <system_error>

namespace quillon::host {

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool has_gpu_node(const std::filesystem::path& dev) {
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dev / "dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (starts_with(name, "card") || starts_with(name, "renderD")) return true;
  }
  ec.clear();
  for (const auto& entry : std::filesystem::directory_iterator(dev, ec)) {
    if (starts_with(entry.path().filename().string(), "nvidia")) return true;
  }
  return false;
}

}  // namespace

bool prefers_software_quick(const EnvironmentLookup& getenv, const std::filesystem::path& dev) {
  for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
    const char* value = getenv(name);
    // An empty value counts as unset. Any other value, even one asking for software, leaves the
    // choice to Qt.
    if (value != nullptr && *value != '\0') return false;
  }
  return !has_gpu_node(dev);
}

void choose_quick_renderer() {
  if (prefers_software_quick([](const char* name) { return std::getenv(name); })) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
}

}  // namespace quillon::host
