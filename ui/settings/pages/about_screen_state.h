#pragma once

// The about page's state (logo, maker's notice, the version line) and the
// reset confirmation's state, which runs the application's reset.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "ui/platform/app_error.h"

namespace quillon::ui {

struct PackageInfo {
  QString version;
  QString build_number;
};
// The program's own version and build number, as built.
std::optional<PackageInfo> built_package_info();

class AboutScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString logoUrl READ logo_url CONSTANT)
  // No brand logo: the page shows the program's own mark.
  Q_PROPERTY(bool assetLogo READ asset_logo CONSTANT)
  Q_PROPERTY(QString notice READ notice CONSTANT)
  Q_PROPERTY(QString domain READ domain CONSTANT)
  Q_PROPERTY(QString versionLine READ version_line NOTIFY changed)

 public:
  // The reader runs once, on the first look at the version line; none
  // counts as a failed read.
  using PackageReader = std::function<std::optional<PackageInfo>()>;
  AboutScreenState(QString logo_url, PackageReader reader, int current_year, QObject* parent = nullptr);

  QString logo_url() const { return logo_url_; }
  bool asset_logo() const { return logo_url_.isEmpty(); }
  QString notice() const;
  QString domain() const { return QStringLiteral("pellidor.example"); }
  QString version_line() const;

 signals:
  void changed();

 private:
  QString logo_url_;
  mutable PackageReader reader_;
  mutable std::optional<std::optional<PackageInfo>> read_;
  int year_;
};

class ResetDialogState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool resetting READ resetting NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  // Runs the application's reset; `done` reports how it ended. None: the
  // reset is unavailable and fails at once.
  using ResetApp = std::function<void(std::function<void(Status)> done)>;
  explicit ResetDialogState(ResetApp reset, QObject* parent = nullptr);

  bool resetting() const { return resetting_; }
  QString error() const { return error_; }

  Q_INVOKABLE void reset();
  // The dialog is gone: a late answer changes nothing.
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  ResetApp reset_;
  bool resetting_ = false;
  bool disposed_ = false;
  QString error_;
};

}  // namespace quillon::ui
