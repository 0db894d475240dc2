#pragma once

// Conference control through the provider's PBX for calls of a hosted
// profile: mute, drop, add back, leave and end, and the roster the roster
// screen shows. The PBX's roster is never read back, so the user's own
// actions are remembered here per call.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/calls/call_session.h"
#include "ui/calls/conference_roster_gateway.h"
#include "ui/platform/app_error.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

class HostedConferenceRepository : public ConferenceRosterGateway {
 public:
  HostedConferenceRepository(HostedApiClient& client, NativeHostedDirectoryRepository& directory);

  void conferenceRoster(const std::string& call_id, const std::vector<CallParty>& participants,
                        Done<std::vector<CallParty>> done) override;
  void muteConferenceParticipant(const std::string& call_id, const CallParty& party, bool muted,
                                 Done<Ok> done) override;
  void endConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) override;
  void restoreConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) override;
  void endConference(const std::string& call_id, Done<Ok> done) override;

  // The extension in a participant's address: the user part of a SIP
  // address, else the trimmed text, percent-decoded; digits, "+", "*" and
  // "#" only.
  static Result<std::string> extension(const std::string& address);

 private:
  // One POST of "/call-conference"; no target sends null.
  void send(const std::string& action, const std::string* target, std::function<void(Status)> done);

  HostedApiClient& client_;
  NativeHostedDirectoryRepository& directory_;
  std::map<std::string, std::map<std::string, bool>> mutes_;  // call id -> target -> muted
  std::map<std::string, std::set<std::string>> removed_;      // call id -> dropped targets
};

}  // namespace quillon::ui
