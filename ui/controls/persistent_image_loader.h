#pragma once

// The download and disk cache behind PersistentNetworkImage: one download per
// URL at a time across all images, cached files kept for good.

#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quillon::ui {

class ImageDownload;

class PersistentImageLoader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE set_url NOTIFY urlChanged)
  // A file: URL of the cached picture, or empty while there is none.
  Q_PROPERTY(QUrl file READ file NOTIFY fileChanged)

 public:
  static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;

  explicit PersistentImageLoader(QObject* parent = nullptr) : QObject(parent) {}

  QString url() const { return url_; }
  QUrl file() const { return file_; }
  void set_url(const QString& url);

  // "branding-cache" under the application support folder unless set.
  static void set_cache_folder(const QString& folder);
  static QString cache_folder();
  static void set_tls(std::optional<QSslConfiguration> tls);
  static int downloads_in_flight();

 signals:
  void urlChanged();
  void fileChanged();

 private:
  void load();

  QString url_;
  QUrl file_;
};

}  // namespace quillon::ui
