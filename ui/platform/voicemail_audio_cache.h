#pragma once

// Voicemail audio as complete local files under the application cache's
// "voicemail-audio" folder, each downloaded once. One cache for the whole
// app, so two screens never download the same file at once.

#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/app_error.h"
#include "ui/platform/contacts_services.h"

class QNetworkAccessManager;

namespace quillon::ui {

inline constexpr int64_t kVoicemailAudioSizeLimit = 52428800;
inline constexpr char kAudioRequiresHttps[] = "Attachment storage requires HTTPS.";
inline constexpr char kAudioTooLarge[] = "The voicemail audio is larger than 50 MB.";

class VoicemailAudioCache : public QObject {
 public:
  // Yields the audio's address; asked only when a download starts.
  using AddressProvider = std::function<void(ResultCallback<std::string>)>;
  // Writes the body at url into target, an empty file of ours.
  using Download = std::function<void(const std::string& url, const std::string& target, ResultCallback<Ok> done)>;

  struct Options {
    std::optional<QSslConfiguration> tls;  // the system's when unset
    int64_t max_bytes = kVoicemailAudioSizeLimit;
  };

  // folder is the application cache folder; downloads go over HTTPS.
  VoicemailAudioCache(std::string cache_folder, Options options, QObject* parent = nullptr);
  VoicemailAudioCache(std::string cache_folder, Download download, QObject* parent = nullptr);

  // The path of a complete local copy of the voicemail's audio.
  void localFile(const std::string& voicemail_id, AddressProvider address, ResultCallback<std::string> done);

  std::string folder() const;
  // Short ids of letters, digits, "_" and "-" keep their name; any other id
  // is hashed, so "a/b" and "a_b" never share a file and no name is too long.
  static std::string file_name(const std::string& voicemail_id);

 private:
  void finish(const std::string& path, Result<std::string> result);

  std::string cache_folder_;
  Download download_;
  QNetworkAccessManager* network_ = nullptr;
  std::map<std::string, std::vector<ResultCallback<std::string>>> in_flight_;
};

}  // namespace quillon::ui
