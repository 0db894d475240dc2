#pragma once

// One GET of the updater over https, redirects followed by hand: every hop
// must be https with a host and no user information, at most six requests,
// only a 200 is read, and the body streams to the caller chunk by chunk. A
// request that sends nothing for the time limit fails.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

#include "ui/settings/update/windows_updater.h"

class QNetworkReply;

namespace quillon::ui {

namespace update_text {
inline constexpr char kSecure[] = "Updates require a secure HTTPS address.";
inline constexpr char kUnavailable[] = "The update server is unavailable. Please try again later.";
inline constexpr char kRedirects[] = "The update server returned too many redirects.";
inline constexpr char kSize[] = "The downloaded update size is invalid.";
inline constexpr char kIncomplete[] = "The update download is incomplete.";
inline constexpr char kSignature[] = "The update signature could not be verified.";
inline constexpr char kTooLarge[] = "The update response is too large.";
inline constexpr char kGeneric[] = "Unable to retrieve the update. Check your connection and try again.";
}  // namespace update_text

class UpdateTransfer : public QObject {
 public:
  // The 200's content length (below 1 when none).
  using Start = std::function<void(qint64 length)>;
  // Takes a chunk; a non-empty answer fails the transfer with that message.
  using Chunk = std::function<QString(const QByteArray& chunk)>;
  // Once: empty on success, else the user-facing message.
  using Done = std::function<void(const QString& error)>;

  UpdateTransfer(QNetworkAccessManager& network, const UpdaterSettings& settings, QObject* parent);
  ~UpdateTransfer() override;

  void get(const QUrl& url, Start start, Chunk chunk, Done done);
  // Stops at once without calling done.
  void cancel();

 private:
  void request(const QUrl& url);
  void headers();
  void data();
  void finished();
  void finish(const QString& error);
  void release();

  QNetworkAccessManager& network_;
  const UpdaterSettings& settings_;
  Start start_;
  Chunk chunk_;
  Done done_;
  QPointer<QNetworkReply> reply_;
  QTimer silence_;
  int requests_ = 0;
  bool streaming_ = false;
  bool done_called_ = false;
};

}  // namespace quillon::ui
