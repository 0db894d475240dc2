#pragma once

// The update service: its phase, the offered update and the checks the
// update page and the notice run. This build has no update feed and no
// signing key, so every check ends in the error phase and nothing is ever
// offered; there is no download or install step yet.

#include <QObject>
#include <QString>

#include "uikit/channel.h"

namespace quillon::ui {

class WindowsUpdater : public QObject {
  Q_OBJECT
  // idle, checking, available, downloading, ready, installing, current or error.
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString installedVersion READ installed_version NOTIFY changed)
  Q_PROPERTY(QString offeredVersion READ offered_version NOTIFY changed)
  Q_PROPERTY(QString releaseNotes READ release_notes NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  // 0..1 while downloading; below 0 when the size is unknown.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool offered READ offered NOTIFY changed)

 public:
  explicit WindowsUpdater(uikit::UiChannel& channel, QObject* parent = nullptr);

  // Whether the build has an update feed and a package key.
  static bool configured();

  QString phase() const { return phase_; }
  QString installed_version() const { return installed_version_; }
  QString offered_version() const { return offered_version_; }
  QString release_notes() const { return release_notes_; }
  QString message() const { return message_; }
  double progress() const { return progress_; }
  bool busy() const { return busy_; }
  bool offered() const { return !offered_version_.isEmpty(); }
  // Automatic checks started (never without a feed).
  bool automatic() const { return automatic_; }

  // Starts automatic checks once per run, when the build is configured.
  Q_INVOKABLE void start();
  Q_INVOKABLE void check(bool automatic = false);
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  void set(const QString& phase);
  void read_installed_version();

  uikit::UiChannel& channel_;
  QString phase_ = QStringLiteral("idle");
  QString installed_version_;
  QString offered_version_;
  QString release_notes_;
  QString message_;
  double progress_ = -1;
  bool busy_ = false;
  bool automatic_ = false;
  bool version_read_ = false;
  bool disposed_ = false;
};

}  // namespace quillon::ui
