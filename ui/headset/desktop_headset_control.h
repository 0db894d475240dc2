#pragma once

// The UI's headset controller over the headset channel: reports the call
// state to the native side, turns telephony HID buttons and vendor actions
// into call actions, and binds vendor devices to their HID devices.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/calls/native_call_gateway.h"
#include "ui/headset/headset_service.h"
#include "ui/headset/step_queue.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct HeadsetControlOptions {
  std::chrono::milliseconds sdk_poll{50};
  std::chrono::milliseconds action_lifetime{1000};  // also the age limit of a polled action
  std::chrono::milliseconds poll_back_off{5000};
  std::chrono::milliseconds calls_timeout{1000};
  std::chrono::milliseconds service_tick{400};
  // The local headset services, in order; the standard ones when unset.
  std::function<std::vector<std::unique_ptr<HeadsetService>>(HeadsetEventSink, HeadsetBoundCheck)> services;
  // Debug lines; standard error when unset.
  std::function<void(const std::string&)> log;
};

class DesktopHeadsetControl : public QObject {
  Q_OBJECT
 public:
  using Finish = std::function<void(Status)>;

  DesktopHeadsetControl(uikit::UiChannel& headset, NativeCallGateway& calls, HeadsetControlOptions options = {});
  ~DesktopHeadsetControl() override;

  void start();
  void dispose();
  void synchronize(const std::vector<CallSession>& calls, Finish done = {});
  void handleSdkEvent(const nlohmann::json& event, Finish done = {});
  void pollSdkEvents();
  void refreshDevices(Finish done = {});
  void accept(const uikit::Value& input);
  void acceptAction(const std::string& action, const std::string& call_id, const std::string& device,
                    const std::string& provider);
  void removeDevice(const std::string& device);

  // Not ended, not parked and not a conference participant's leg.
  static bool eligible(const CallSession& call);
  // The eligible calls neither ringing nor held; else the held ones.
  static std::vector<CallSession> targets(const std::vector<CallSession>& calls);
  // The `state` argument for a call list.
  static uikit::Value stateMap(const std::vector<CallSession>& calls);

  bool started() const { return started_; }
  bool is_disposed() const { return disposed_; }
  const std::map<std::string, std::string>& owners() const { return owners_; }
  bool bound(const std::string& sdk_device) const { return bindings_.count(sdk_device) != 0; }
  std::vector<std::string> binding(const std::string& sdk_device) const;
  bool awaiting_reset() const { return awaiting_reset_; }
  size_t service_count() const { return services_.size(); }
  // No action, state, ownership or poll work is queued or running.
  bool idle() const { return actions_.idle() && states_.idle() && ownership_.idle() && !polling_; }
  bool polling_timer_active() const { return poll_timer_.isActive(); }

 private:
  struct Binding {
    std::vector<std::string> ids;
    std::string provider;
  };
  using Validity = std::function<bool()>;

  void startNative();
  void handleNative(const uikit::MethodCall& call);
  void activeCalls(std::function<void(Result<std::vector<CallSession>>)> done);
  void apply(int usage, bool pressed, bool relative, Validity valid, Finish done);
  void applyAction(const std::string& action, const std::string& call_id, Validity valid, Finish done);
  void requestSdkSnapshot(Finish done);
  void ownership(StepQueue::Step step, Finish done);
  void bindSdk(nlohmann::json event, Finish done);
  void publishOwnership(std::function<void(bool)> done);
  void releaseSdk(const std::string& device, Finish done);
  void releaseNative(Finish done);
  void releaseEach(std::shared_ptr<std::vector<std::string>> devices, Finish done);
  void nativeRemoved(const std::string& device);
  void runEvents(std::shared_ptr<std::vector<std::string>> texts, size_t next, QElapsedTimer batch, Finish done);
  void call(const std::string& method, uikit::Value arguments, std::function<void(Result<uikit::Value>)> done);
  void log(const std::string& line) const;
  void logFailure(const char* prefix, const AppError& error) const;

  uikit::UiChannel& channel_;
  NativeCallGateway& calls_;
  HeadsetControlOptions options_;
  StepQueue actions_;
  bool disposed_ = false;
  bool started_ = false;
  std::map<std::string, bool> buttons_;
  std::map<std::string, int64_t> generations_;
  QMetaObject::Connection subscription_;
  StepQueue states_;
  int64_t sync_generation_ = 0;
  std::optional<uikit::Value> last_state_;
  std::map<std::string, std::string> owners_;
  std::map<std::string, Binding> bindings_;
  std::map<std::string, nlohmann::json> sdk_devices_;
  StepQueue ownership_;
  int pending_rematch_ = 0;
  QTimer poll_timer_;
  bool polling_ = false;
  std::optional<QElapsedTimer> back_off_;
  bool snapshot_needed_ = false;
  // The native side says when SDK events arrive: the poll then asks only
  // after it was told, or while the last poll brought events, and its timer
  // rests in between.
  bool events_pushed_ = false;
  bool events_waiting_ = true;
  bool awaiting_reset_ = false;
  std::vector<std::unique_ptr<HeadsetService>> services_;
};

// The type of a failure, for log lines that must not carry its message.
std::string error_type_name(const AppError& error);

}  // namespace quillon::ui
