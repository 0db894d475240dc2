#include "ui/settings/update/windows_updater.h"

#include <QPointer>

#include "ui/platform/channel_call.h"

namespace quillon::ui {

WindowsUpdater::WindowsUpdater(uikit::UiChannel& channel, QObject* parent) : QObject(parent), channel_(channel) {}

bool WindowsUpdater::configured() { return false; }

void WindowsUpdater::set(const QString& phase) {
  phase_ = phase;
  emit changed();
}

void WindowsUpdater::start() {
  if (disposed_ || automatic_ || !configured()) return;
  automatic_ = true;
  check(true);
}

void WindowsUpdater::check(bool automatic) {
  if (disposed_ || busy_ || phase_ == "downloading" || phase_ == "installing") return;
  if (automatic && (phase_ == "available" || phase_ == "ready")) return;
  read_installed_version();
  busy_ = true;
  message_.clear();
  offered_version_.clear();
  release_notes_.clear();
  set(QStringLiteral("checking"));
  if (!configured()) {
    message_ = QStringLiteral("Updates are not configured for this build.");
    busy_ = false;
    set(QStringLiteral("error"));
  }
}

// The installed version is only shown; a failed read leaves it empty.
void WindowsUpdater::read_installed_version() {
  if (version_read_) return;
  version_read_ = true;
  call_method(channel_, "windowsUpdateInfo", {}, [guard = QPointer(this)](Result<uikit::Value> reply) {
    if (!guard || guard->disposed_ || !reply.ok() || !reply.value().is_map()) return;
    const uikit::Value* version = reply.value().find("version");
    if (!version || !version->is_string()) return;
    guard->installed_version_ = QString::fromStdString(version->as_string());
    emit guard->changed();
  });
}

}  // namespace quillon::ui
