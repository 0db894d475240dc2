#pragma once

// The local headset services: a vendor's own service on this machine that
// reports its headset, which the desktop headset control binds like a
// vendor SDK device ("device" event), and whose call buttons become
// "action" events. HeadsetService is the engine; the vendor forms give the
// transport.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/calls/call_session.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

using HeadsetEventSink = std::function<void(const nlohmann::json& event, std::function<void(Status)> done)>;
using HeadsetBoundCheck = std::function<bool(const std::string& device)>;

// The call kinds headset control works with.
bool is_ringing_call(const CallSession& call);  // incoming and ringing
bool is_held_call(const CallSession& call);
bool is_live_call(const CallSession& call);  // connected or held

struct HeadsetServiceTimings {
  std::chrono::milliseconds retry{5000};    // rest after a failed cycle
  std::chrono::milliseconds pending{3000};  // a button's wish waits this long for the phone
};

class HeadsetService : public QObject {
 public:
  using Finish = std::function<void(Status)>;

  HeadsetService(std::string provider, HeadsetEventSink sink, HeadsetBoundCheck is_bound,
                 HeadsetServiceTimings timings = {});
  ~HeadsetService() override;

  // A periodic tick and one at once; nothing when disposed or already running.
  void start(std::chrono::milliseconds interval);
  bool has_timer() const { return timer_ != nullptr; }
  // Whether the periodic tick runs: it is held while the service rests,
  // when every tick would skip.
  bool ticking() const { return timer_ && timer_->isActive(); }
  bool disposed() const { return disposed_; }
  bool busy() const { return busy_; }
  const std::string& provider() const { return provider_; }
  const std::optional<std::string>& device() const { return device_; }
  // The eligible calls; the control then ticks.
  void synchronize(const std::vector<CallSession>& calls) { calls_ = calls; }
  // One cycle: connect, find the headset, read its buttons, tell it the calls.
  void tick();
  // A button of the headset, for the call with that id.
  void action(const std::string& action, const std::optional<std::string>& call_id, Finish done);
  void status(const std::string& text, Finish done = {});
  std::optional<std::string> focusCallId() const;
  void dispose();

 protected:
  // The vendor's transport.
  virtual void connect(Finish done) = 0;
  virtual void discover(std::function<void(Result<std::optional<nlohmann::json>>)> done) = 0;
  virtual void poll(Finish done) = 0;
  virtual void command(const std::string& state, const std::optional<std::string>& call_id, bool muted,
                       Finish done) = 0;
  virtual void disconnect(Finish done) = 0;

 private:
  struct Pending {
    QElapsedTimer age;
    bool value = false;
  };
  void cycle(Finish done);
  void announce(std::optional<nlohmann::json> description, std::optional<std::string> text, Finish done);
  void publish(Finish done);
  void release(Finish done);
  bool awaiting(std::map<std::string, Pending>& pending, const std::string& id, bool value);
  void emitEvent(nlohmann::json event, Finish done);

  std::string provider_;
  HeadsetEventSink sink_;
  HeadsetBoundCheck is_bound_;
  HeadsetServiceTimings timings_;
  std::vector<CallSession> calls_;
  std::map<std::string, CallSession> published_;
  std::set<std::string> hold_resync_;
  std::map<std::string, Pending> pending_holds_;
  std::map<std::string, Pending> pending_mutes_;
  std::optional<bool> last_mute_;
  std::optional<std::string> last_info_;
  std::optional<std::string> device_;
  int64_t sequence_ = 0;
  bool disposed_ = false;
  bool connected_ = false;
  bool busy_ = false;
  std::unique_ptr<QTimer> timer_;
  // Ends a rest: the periodic tick starts again with an attempt.
  QTimer rest_end_;
  QElapsedTimer since_failure_;
  bool resting_ = false;
  std::optional<std::string> last_status_;
};

// The vendors' local services, in the order they run: Poly, then EPOS.
std::vector<std::unique_ptr<HeadsetService>> standard_headset_services(HeadsetEventSink sink,
                                                                      HeadsetBoundCheck is_bound);

}  // namespace quillon::ui
