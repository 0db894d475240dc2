#pragma once

// The update service: its phase, the offered update and the operations the
// update page and the notice run. It reads the build's update feed, downloads
// the offered package, checks its Ed25519 signature and SHA-256 digest on a
// worker thread and hands it to the native installer. A build without a feed
// address or key (the default) offers nothing: every check ends in the error
// phase and no automatic check starts.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "uikit/channel.h"

class QNetworkAccessManager;
class QFile;
class QTimer;

namespace quillon::ui {

class PreferenceStore;
class UpdateTransfer;

struct UpdaterSettings {
  QString feed_url;    // https; empty: updates are off
  QString public_key;  // base64 of the raw 32-byte Ed25519 key
  std::optional<QSslConfiguration> tls;
  QString temp_root;   // gets "quillon-updates"; the per-user cache folder by default
  std::chrono::milliseconds timeout{30000};  // connection, response and silence limit
  std::chrono::milliseconds interval{std::chrono::hours(6)};

  bool configured() const { return !feed_url.isEmpty() && !public_key.trimmed().isEmpty(); }
  // The build's feed and key (test builds may point them at a fake).
  static UpdaterSettings build();
};

// Empty when `signature` (base64) is a valid Ed25519 signature of `package`
// under `public_key` (base64), else the user-facing reason.
QString verify_windows_update(const QByteArray& package, const QString& signature, const QString& public_key);

// The SHA-256 of `data` as lower-case hexadecimal text.
QString sha256_hex(const QByteArray& data);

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
  // The build's settings and no preference store (skips are not kept).
  explicit WindowsUpdater(uikit::UiChannel& channel, QObject* parent = nullptr);
  WindowsUpdater(uikit::UiChannel& channel, PreferenceStore* preferences, UpdaterSettings settings,
                 QObject* parent = nullptr);
  ~WindowsUpdater() override;

  // Whether this build has an update feed and a package key.
  static bool configured();

  QString phase() const { return phase_; }
  QString installed_version() const { return installed_version_; }
  QString offered_version() const { return offer_ ? offer_->version : QString(); }
  QString release_notes() const { return offer_ ? offer_->notes : QString(); }
  QString message() const { return message_; }
  double progress() const { return progress_; }
  bool busy() const { return busy_; }
  bool offered() const { return offer_.has_value(); }
  QString skip_key_suffix() const { return skip_suffix_; }
  QString downloaded_file() const { return downloaded_file_; }
  QString digest() const { return digest_; }
  // Automatic checks started (never without a feed), and their timer.
  bool automatic() const { return automatic_; }
  bool timer_active() const;

  // Starts automatic checks once per run, when the build is configured.
  Q_INVOKABLE void start();
  Q_INVOKABLE void check(bool automatic = false);
  Q_INVOKABLE void download();
  Q_INVOKABLE void install();
  Q_INVOKABLE void skip();
  Q_INVOKABLE void dispose();
  // The connection and silence limit from now on (tests scale it down).
  void set_timeout(std::chrono::milliseconds limit) { settings_.timeout = limit; }

 signals:
  void changed();

 private:
  struct Offer {
    QString version;
    QString url;
    QString signature;
    std::optional<qint64> size;
    QString notes;
  };

  void set(const QString& phase);
  void read_installed_version();
  void read_feed(bool automatic);
  void take_feed(const QByteArray& body, bool automatic);
  void fail_check(const QString& message);
  void fail_download(const QString& message);
  void verify_download();
  void forget_package();
  QNetworkAccessManager& network();

  uikit::UiChannel& channel_;
  PreferenceStore* preferences_ = nullptr;
  UpdaterSettings settings_;
  QString phase_ = QStringLiteral("idle");
  QString installed_version_;
  QString package_kind_;
  QString skip_suffix_;
  std::optional<Offer> offer_;
  QString message_;
  double progress_ = -1;
  QString downloaded_file_;
  QString digest_;
  bool busy_ = false;
  bool automatic_ = false;
  bool version_read_ = false;
  bool disposed_ = false;

  QTimer* timer_ = nullptr;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<UpdateTransfer> transfer_;
  // The download in progress: its "release-" folder, file and byte counts.
  QString folder_;
  std::unique_ptr<QFile> file_;
  qint64 received_ = 0;
  std::optional<qint64> expected_;
};

}  // namespace quillon::ui
