#pragma once

// Voicemail audio as complete local files under the application cache's
// "voicemail-audio" folder, each downloaded once. One cache for the whole
// app, so two screens never download the same file at once.

#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/app_error.h"
#include "ui/platform/contacts_services.h"

namespace quillon::ui {

class AttachmentTransfer;

// The attachment transfer's rules hold for the audio: https (or http to the
// loopback host), a 200 answer, no redirects and at most 50 MiB.
inline constexpr int64_t kVoicemailAudioSizeLimit = 52428800;
inline constexpr char kAudioRequiresHttps[] = "Attachment storage requires HTTPS.";
inline constexpr char kAudioTooLarge[] = "File is too large. Maximum size: 50 MB.";

class VoicemailAudioCache : public QObject {
 public:
  // Yields the audio's address; asked only when a download starts.
  using AddressProvider = std::function<void(ResultCallback<std::string>)>;

  struct Options {
    std::optional<QSslConfiguration> tls;  // the system's when unset
  };

  // folder is the application cache folder.
  VoicemailAudioCache(std::string cache_folder, Options options, QObject* parent = nullptr);
  ~VoicemailAudioCache() override;

  // The path of a complete local copy of the voicemail's audio.
  void localFile(const std::string& voicemail_id, AddressProvider address, ResultCallback<std::string> done);

  std::string folder() const;
  // Short ids of letters, digits, "_" and "-" keep their name; any other id
  // is hashed, so "a/b" and "a_b" never share a file and no name is too long.
  static std::string file_name(const std::string& voicemail_id);

 private:
  void finish(const std::string& path, Result<std::string> result);

  std::string cache_folder_;
  std::map<std::string, std::vector<ResultCallback<std::string>>> in_flight_;
  // The attachment transfer on an HTTP client of its own.
  std::unique_ptr<AttachmentTransfer> transfer_;
};

}  // namespace quillon::ui
