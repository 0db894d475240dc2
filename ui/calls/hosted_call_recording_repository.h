#pragma once

// The recording of calls on a hosted profile, kept and changed by the
// provider's PBX: polled while calls are listed, changed one request at a time.

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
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

struct HostedRecordingState {
  std::optional<bool> recording;  // none while unknown
  bool canStart = false;
  bool canStop = false;
  std::string epoch;  // one recording session at the PBX
  int64_t revision = 0;
  std::string ownership;
};

// The hosted profiles as the metadata snapshot lists them, and a way to make
// the next read fresh.
struct HostedRecordingProfiles {
  std::function<void(std::function<void(Result<std::vector<HostedProfileSummary>>)>)> read;
  std::function<void()> invalidate;
};

class HostedCallRecordingRepository : public QObject, public CallRecordingStates {
 public:
  struct Options {
    std::chrono::milliseconds fetch_gap{2000};
    // Milliseconds of a steady clock; tests drive it.
    std::function<int64_t()> now;
  };

  HostedCallRecordingRepository(HostedApiClient& client, HostedRecordingProfiles profiles, uikit::UiChannel& trace,
                                Options options, QObject* parent = nullptr);
  HostedCallRecordingRepository(HostedApiClient& client, HostedRecordingProfiles profiles, uikit::UiChannel& trace,
                                QObject* parent = nullptr)
      : HostedCallRecordingRepository(client, std::move(profiles), trace, Options{}, parent) {}

  std::optional<bool> state(const std::string& call_id) const override;
  bool known(const std::string& call_id) const override;
  bool canChange(const std::string& call_id) const override;
  void retainCalls(const std::set<std::string>& call_ids);
  void refresh(const std::vector<CallSession>& calls) override;
  void setIfHosted(const CallSession& call, bool recording, std::function<void(Result<bool>)> done) override;
  void noHostedProfiles(std::function<void(Result<bool>)> done) override;

  const HostedRecordingState* stored(const std::string& call_id) const;
  // A status fetch or a change request is under way.
  bool busy() const { return in_flight_ != nullptr || change_running_; }

 private:
  struct Fetch {
    std::vector<std::function<void()>> waiters;
  };
  using FetchPtr = std::shared_ptr<Fetch>;

  static std::string identity(const HostedProfileSummary& p);
  std::vector<HostedProfileSummary> matching(const std::vector<HostedProfileSummary>& all, const CallSession& c) const;
  void fetch(std::vector<CallSession> calls, uint64_t generation, std::function<void()> finished);
  void fetch_groups(std::shared_ptr<std::vector<std::pair<HostedProfileSummary, std::vector<std::string>>>> groups,
                    size_t index, uint64_t generation, std::function<void()> finished);
  void accept(const std::string& call_id, const nlohmann::json& entry);
  void set_unknown(const std::string& call_id);
  void start_fetch(std::function<void(std::function<void()>)> work);
  void after_fetch(std::function<void()> then);
  void run_next_change();
  void change(CallSession call, bool recording, std::function<void(Result<bool>)> done);
  void request(CallSession call, bool recording, HostedProfileSummary profile, uint64_t generation,
               std::function<void(Result<bool>)> done);
  int64_t now() const;

  HostedApiClient& client_;
  HostedRecordingProfiles profiles_;
  uikit::UiChannel& trace_;
  Options options_;
  std::map<std::string, HostedRecordingState> states_;
  std::map<std::string, HostedProfileSummary> tracked_;
  std::set<std::string> current_;
  std::optional<int64_t> last_fetch_;
  FetchPtr in_flight_;
  std::deque<std::function<void()>> changes_;
  bool change_running_ = false;
  uint64_t generation_ = 0;
  std::string calls_key_;
};

}  // namespace quillon::ui
