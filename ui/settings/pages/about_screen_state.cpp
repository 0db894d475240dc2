/*
 * Builds the about page's texts and runs the reset behind its confirmation dialog. One callback
 * takes the reset's answer, including the immediate failure when there is no reset to run, and
 * ignores it once the dialog is destroyed or disposed.
 */
#include "ui/settings/pages/about_screen_state.h"

#include <QPointer>


namespace quillon::ui {

std::optional<PackageInfo> built_package_info() {
  return PackageInfo{QStringLiteral(QUILLON_APP_VERSION), QStringLiteral(QUILLON_BUILD_NUMBER)};
}

AboutScreenState::AboutScreenState(QString logo_url, PackageReader reader, int current_year, QObject* parent)
    : QObject(parent), logo_url_(logo_url.trimmed()), reader_(std::move(reader)), year_(current_year) {}

QString AboutScreenState::notice() const {
  return QStringLiteral("© 2019–%1 Pellidor Communications. All rights reserved.").arg(year_);
}

QString AboutScreenState::version_line() const {
  // The outer optional says that the read was made, the inner one whether it gave anything, so a
  // failed read is remembered too.
  if (!read_) read_ = reader_ ? reader_() : std::nullopt;
  const std::optional<PackageInfo>& info = *read_;
  QString line = QStringLiteral("App version ");
  if (!info) return line + QStringLiteral("Unavailable");
  if (info->version.isEmpty()) return line + QStringLiteral("…");
  line += info->version;
  // Version 2.1 with build 57 reads "App version 2.1 (57)"; without a build number the brackets go
  // as well.
  if (!info->build_number.isEmpty()) line += QStringLiteral(" (") + info->build_number + QStringLiteral(")");
  return line;
}

ResetDialogState::ResetDialogState(ResetApp reset, QObject* parent) : QObject(parent), reset_(std::move(reset)) {}

void ResetDialogState::reset() {
  // After a success resetting_ stays true, so the same dialog cannot start a second reset.
  if (resetting_ || disposed_) return;
  resetting_ = true;
  error_.clear();
  emit changed();
  auto finished = [guard = QPointer(this)](Status status) {
    // On success the dialog has gone with the routes above the root.
    if (!guard || guard->disposed_ || status.ok()) return;
    guard->resetting_ = false;
    guard->error_ = QStringLiteral("Unable to complete reset. Please try again.");
    emit guard->changed();
  };
  if (!reset_) return finished(AppError::of(AppError::Kind::kOther, "Reset is unavailable."));
  reset_(std::move(finished));
}

}  // namespace quillon::ui
