#pragma once

// The hosted call outcome tracker: which ended outgoing calls of hosted
// profiles the provider wants wrapped up. Calls become candidates while they
// are listed; once gone, each is looked up at the portal (one lookup per
// pass) until the portal settles it or 60 lookups failed.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/calls/native_call_gateway.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

// One queued wrap-up. The dialog edits outcomeId and note in place, so a
// draft shown again keeps what the user typed.
struct CallOutcomeDraft {
  HostedProfileSummary profile;
  nlohmann::json call;  // the lookup's `call` object
  std::optional<std::string> outcomeId;
  std::string note;

  // call.review.version; 0 when absent or not a number.
  int64_t version() const;
  std::string cdrId() const;
};
using CallOutcomeDraftPtr = std::shared_ptr<CallOutcomeDraft>;

// A call record's review.version as an integer; 0 when absent or not a number.
int64_t outcome_review_version(const nlohmann::json& record);

using HostedProfilesRead = std::function<void(std::function<void(Result<std::vector<HostedProfileSummary>>)>)>;
using LastEndedCallRead = std::function<void(std::function<void(Result<std::optional<CallSession>>)>)>;

// The one hosted profile that owns an outgoing, non-observer call.
std::optional<HostedProfileSummary> outcomeProfile(const CallSession& call,
                                                   const std::vector<HostedProfileSummary>& profiles);
// "/call-outcomes/lookup?sipCallId=" with the id in query-component form.
std::string outcome_lookup_path(const std::string& call_id);
HostedProfile hosted_profile_of(const HostedProfileSummary& summary);

class HostedCallOutcomes : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxLookups = 60;

  HostedCallOutcomes(HostedApiClient& hosted_api, NativeCallGateway& calls, HostedProfilesRead profiles,
                     LastEndedCallRead last_ended = {},
                     std::chrono::milliseconds refresh = std::chrono::milliseconds(1000), QObject* parent = nullptr);

  void start();
  void dispose();
  // One pass; `finished` runs when it is over (also when skipped).
  void refresh(std::function<void()> finished = {});

  bool hasActiveCalls() const { return has_active_calls_; }
  bool refreshing() const { return refreshing_; }
  const std::vector<CallOutcomeDraftPtr>& drafts() const { return drafts_; }
  HostedApiClient& hostedApi() { return hosted_api_; }
  bool handled(const std::string& call_id) const { return handled_.count(call_id) != 0; }
  bool isCandidate(const std::string& call_id) const;

  // Removes the draft and notifies, unless disposed.
  void complete(const CallOutcomeDraftPtr& draft);

 signals:
  void changed();

 private:
  struct Candidate {
    std::string id;
    CallSession call;
    HostedProfileSummary profile;
    int attempts = 0;
  };
  struct Pass;

  void collection(const std::vector<CallSession>& calls);
  void add_candidate(const CallSession& call, const HostedProfileSummary& profile);
  void after_calls(std::shared_ptr<Pass> pass);
  void after_last_ended(std::shared_ptr<Pass> pass, std::optional<CallSession> last);
  void next_candidate(std::shared_ptr<Pass> pass);
  void accept_lookup(const std::string& id, const JsonResult& answer);
  // A failed read of the calls or profiles ends the pass without notifying.
  void finish(std::shared_ptr<Pass> pass, bool notify = true);

  HostedApiClient& hosted_api_;
  NativeCallGateway& calls_;
  HostedProfilesRead profiles_;
  LastEndedCallRead last_ended_;
  QTimer timer_;
  bool started_ = false;
  bool disposed_ = false;
  bool refreshing_ = false;
  bool has_active_calls_ = false;
  bool seeded_ = false;
  std::optional<std::string> last_ended_call_id_;
  std::vector<Candidate> candidates_;  // in insertion order
  std::set<std::string> handled_;
  std::vector<CallOutcomeDraftPtr> drafts_;
};

}  // namespace quillon::ui
