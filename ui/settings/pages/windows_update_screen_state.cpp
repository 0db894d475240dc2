/*
 * Turns the shared updater's phase into what the update page and the update notice show. The
 * getters read the updater afresh on each call, so the forwarded changed signal is what makes QML
 * bindings read them again. One table supplies label, tone and message, while separate tests on
 * the phase choose the action and the progress display. The updater is held weakly, and each use
 * checks for null first.
 */
#include "ui/settings/pages/windows_update_screen_state.h"

namespace quillon::ui {
namespace {

struct PhaseLook {
  const char* phase;
  const char* label;
  const char* tone;
  const char* message;
};

constexpr PhaseLook kLooks[] = {
    {"idle", "Checking…", "neutral", "Checking for updates…"},
    {"checking", "Checking…", "neutral", "Checking for updates…"},
    {"available", "Update available", "pending", "An update is available."},
    {"downloading", "Downloading…", "pending", "Downloading update…"},
    {"ready", "Ready to install", "pending", "The update is ready to install."},
    {"installing", "Installing…", "pending", "Preparing to install. Pellidor will close."},
    {"current", "Up to date", "success", "You are up to date."},
    {"error", "Update failed", "danger", "Unable to update Pellidor."},
};

// A missing updater counts as "idle", and a phase the table lacks also falls back to the first
// row, so the idle row has to stay first.
const PhaseLook& look_of(const WindowsUpdater* updater) {
  const QString phase = updater ? updater->phase() : QStringLiteral("idle");
  for (const PhaseLook& look : kLooks) {
    if (phase == QLatin1String(look.phase)) return look;
  }
  return kLooks[0];
}

}  // namespace

WindowsUpdateScreenState::WindowsUpdateScreenState(WindowsUpdater& updater, QObject* parent)
    : QObject(parent), updater_(&updater) {
  connect(&updater, &WindowsUpdater::changed, this, &WindowsUpdateScreenState::changed);
}

QString WindowsUpdateScreenState::status_label() const { return QString::fromUtf8(look_of(updater_).label); }
QString WindowsUpdateScreenState::status_tone() const { return QString::fromLatin1(look_of(updater_).tone); }
QString WindowsUpdateScreenState::status_message() const { return QString::fromUtf8(look_of(updater_).message); }

bool WindowsUpdateScreenState::show_progress() const {
  if (!updater_) return false;
  return updater_->busy() || updater_->phase() == "downloading" || updater_->phase() == "installing";
}

QString WindowsUpdateScreenState::action() const {
  if (!updater_) return {};
  if (updater_->phase() == "available") return QStringLiteral("download");
  if (updater_->phase() == "ready") return QStringLiteral("install");
  // No action is offered while work is under way: "downloading" gives an empty string, and "error"
  // gives "check" once the updater is not busy.
  return show_progress() ? QString() : QStringLiteral("check");
}

void WindowsUpdateScreenState::open() {
  if (updater_ && updater_->phase() != "available" && updater_->phase() != "ready") updater_->check();
}

void WindowsUpdateScreenState::check() {
  if (updater_) updater_->check();
}

WindowsUpdateNoticeState::WindowsUpdateNoticeState(WindowsUpdater& updater, QObject* parent)
    : QObject(parent), updater_(&updater) {
  connect(&updater, &WindowsUpdater::changed, this, &WindowsUpdateNoticeState::changed);
  // Runs after the connect, so a change signalled during start() is already forwarded.
  updater.start();
}

bool WindowsUpdateNoticeState::shown() const {
  // The dismissal holds for one version: after "2.0" is dismissed, an offer of "2.1" shows again.
  if (!updater_ || !updater_->offered() || updater_->offered_version() == dismissed_) return false;
  return updater_->phase() == "available" || updater_->phase() == "ready";
}

void WindowsUpdateNoticeState::remindLater() {
  if (!updater_ || !updater_->offered()) return;
  dismissed_ = updater_->offered_version();
  // The updater itself has not changed, so the notice must signal here or the strip would stay
  // visible.
  emit changed();
}

}  // namespace quillon::ui
