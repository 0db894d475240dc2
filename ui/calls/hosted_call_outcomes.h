#pragma once

// The hosted call outcome tracker: which ended calls still wait for an
// outcome. It learns that a call ended from the call collection stream (an id
// that leaves the list), since the one-call snapshot no longer holds a call
// once it has ended. Which ended calls ask for an outcome is the calls UI's
// rule; until it lands no draft is made by itself.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "ui/calls/native_call_gateway.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

struct CallOutcomeDraft {
  std::string callId;
  std::string remoteNumber;
  friend bool operator==(const CallOutcomeDraft&, const CallOutcomeDraft&) = default;
};

class HostedCallOutcomes : public QObject {
  Q_OBJECT
 public:
  HostedCallOutcomes(HostedApiClient& hosted_api, NativeCallGateway& calls,
                     std::chrono::milliseconds refresh = std::chrono::milliseconds(1000), QObject* parent = nullptr);

  void start();
  void dispose();

  bool activeCall() const { return active_call_; }
  const std::vector<CallOutcomeDraft>& pendingDrafts() const { return drafts_; }
  HostedApiClient& hostedApi() { return hosted_api_; }
  // The ids that left the call list, oldest first.
  const std::vector<std::string>& endedCalls() const { return ended_; }

  // Removes the draft and notifies, unless disposed.
  void complete(const CallOutcomeDraft& draft);
  // A draft to prompt for (the calls UI's outcome rule adds them).
  void addDraft(CallOutcomeDraft draft);

 signals:
  void changed();
  void callEnded(const QString& call_id);

 private:
  void collection(const std::vector<CallSession>& calls);
  void refresh();

  HostedApiClient& hosted_api_;
  NativeCallGateway& calls_;
  QTimer timer_;
  bool started_ = false;
  bool disposed_ = false;
  bool active_call_ = false;
  std::set<std::string> live_ids_;
  std::vector<std::string> ended_;
  std::vector<CallOutcomeDraft> drafts_;
};

}  // namespace quillon::ui
