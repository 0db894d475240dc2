#pragma once

// The signed-in extension's voicemail box on the hosted portal. No state:
// every call asks the portal.

#include <QObject>

#include <string>

#include "ui/domain/voicemail.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

inline constexpr char kVoicemailAudioUrlUnavailable[] = "Voicemail audio URL is unavailable.";

class HostedVoicemailRepository : public QObject {
 public:
  explicit HostedVoicemailRepository(HostedApiClient& api, QObject* parent = nullptr)
      : QObject(parent), api_(api) {}

  // A member of the wrong type fails the whole inbox.
  void inbox(ResultCallback<VoicemailInbox> done);
  void markListened(const std::string& voicemail_id, ResultCallback<Ok> done);
  // The address of the voicemail's audio; never empty on success.
  void audioUrl(const std::string& voicemail_id, ResultCallback<std::string> done);

  // The inbox of one "/voicemails" answer; false with `error` on a bad type.
  static bool decode(const nlohmann::json& body, VoicemailInbox& out, std::string& error);

 private:
  HostedApiClient& api_;
};

}  // namespace quillon::ui
