#pragma once

// The native object behind the main channel "co.quillon/startup". It lives
// on the host thread: the channel handler, the 250 ms call poll, the
// private events 34100-34107 and the completions of the account jobs and
// the app reset all run there.

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/bootstrap.h"
#include "host/host_services.h"
#include "host/incoming_call_toasts.h"
#include "host/launch_links.h"
#include "host/network_watch.h"
#include "host/permission_setup.h"
#include "uikit/channel.h"

namespace quillon::host {

// Private events of the host thread.
enum HostEvent : int {
  kEngineEvent = 34100,
  kResetDone = 34101,
  kAccountJobDone = 34102,
  kToastAction = 34103,
  kCloseWindow = 34107,
};

inline constexpr int kCallPollIntervalMs = 250;

using uikit::MethodCall;
using uikit::MethodResult;
using uikit::Value;
using uikit::ValueMap;

// An account job: runs on the job thread with the engine pointer the
// handler copied; sets the error to a user-facing sentence when it fails.
using AccountJob = std::function<Value(qv_engine* engine, std::string& error)>;

class AppChannel : public QObject {
 public:
  using Bootstrap = std::function<void(engine::BootstrapHost&)>;

  struct Options {
    bool wallboard = false;
    int poll_interval_ms = kCallPollIntervalMs;
  };

  // Made on the host thread, after the native end exists.
  AppChannel(uikit::NativeEnd& end, LaunchLinkQueues* links, const WindowState* window, HostServices services,
             Bootstrap bootstrap, Options options);
  ~AppChannel() override;

  void handle_method_call(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // The 250 ms cycle and the engine event's push.
  void poll_calls();
  void push_calls_changed();
  // What the engine's event does first, from its worker thread: the UI's
  // next calls request crosses again.
  void calls_may_have_changed() { calls_changes_->fetch_add(1, std::memory_order_acq_rel); }
  uint64_t calls_changes() const { return calls_changes_->load(); }
  uint64_t registration_changes() const { return registration_changes_->load(); }

  // Public for the tests of the poll and the dispatch.
  Value::List load_calls_list(qv_engine* engine);
  void update_call_alerts(qv_engine* engine, const Value::List& calls);
  void sync_video_window(qv_engine* engine, const Value::List& calls);
  qv_engine* engine_copy();
  bool reset_in_progress() const { return reset_in_progress_; }
  bool account_change_pending() const { return account_change_pending_; }
  bool close_after_job() const { return close_after_job_; }
  RingPlayer& ringtone() { return *ringtone_; }
  RingPlayer& ringback() { return *ringback_; }
  VideoWindow& video_window() { return *video_; }
  const std::string& routed_call_id() const { return routed_call_id_; }
  // Joins the bootstrap thread when it has not been joined yet.
  void wait_for_bootstrap();
  PermissionSetup& permissions() { return *permissions_; }
  // Null in the wallboard instance.
  IncomingCallToasts* toasts() { return toasts_.get(); }
  void handle_toast_actions();

 protected:
  bool event(QEvent* event) override;

 private:
  void post(HostEvent type);
  void run_account_job(qv_engine* engine, std::unique_ptr<MethodResult> result, AccountJob job);
  void finish_account_job();
  void finish_reset();

  // The main channel's methods are rows of one table: each names what must
  // be there before its handler runs and the reply when it is not, and the
  // program's gates it passes through. handle_method_call checks them once.
  struct Request {
    const std::string& method;
    const Value& arguments;
    const ValueMap* map;  // the arguments when they are a map
    qv_engine* engine;
    std::unique_ptr<MethodResult>& result;
  };
  enum Need : unsigned {
    kEngine = 1,            // the engine exists
    kMapArgument = 2,       // the argument is a map
    kStringArgument = 4,    // the argument is a string
    kBoolArgument = 8,      // the argument is a bool
    kMainWindow = 16,       // not the wallboard instance
    kNoAccountChange = 32,  // no account change is finishing
  };
  // What a method answers when a need is not met.
  struct Unready {
    enum Kind { kError, kNull, kFalse, kEmptyObject } kind = kError;
    const char* code = "";
    const char* message = "";
  };
  // Which of the program's gates hold a method back.
  enum class Gates {
    kAll,         // an update being prepared, then a reset in progress
    kUpdateOnly,  // answered during a reset
    kNone,        // answered whatever runs
  };
  // While an account change finishes: answered as usual, refused, or false.
  enum class DuringAccountChange { kAnswered, kRefused, kFalse };
  using MethodHandler = void (*)(AppChannel& self, const Request& request);
  struct Method {
    std::vector<std::string_view> names;  // the names that share the handler
    unsigned needs = 0;
    Unready unready;
    MethodHandler handler = nullptr;
    Gates gates = Gates::kAll;
    DuringAccountChange during_account_change = DuringAccountChange::kAnswered;
  };
  // The rows, by the folder's files that hold them.
  static std::vector<Method> call_methods();
  static std::vector<Method> account_methods();
  static std::vector<Method> data_methods();
  static std::vector<Method> permission_methods();
  static std::vector<Method> window_methods();
  bool needs_met(unsigned needs, const Request& request) const;
  void call_command(const Request& request);
  void calls_snapshot(const Request& request);
  void share_sip_log(const Request& request);
  void apply_provisioning(const Request& request);
  void reset_app(const Request& request);
  PermissionSetup::Operations system_permission_operations();

  bool camera_available();
  bool window_eligible();

  // Callbacks from other threads reach this object through it, and only
  // while it lives.
  struct Alive {
    std::mutex mutex;
    AppChannel* channel = nullptr;
  };
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
  HostServices services_;
  std::unique_ptr<uikit::NativeChannel> channel_;
  std::unique_ptr<VideoWindow> video_;
  std::unique_ptr<RingPlayer> ringtone_;
  std::unique_ptr<RingPlayer> ringback_;
  const WindowState* window_;
  bool wallboard_;
  std::string routed_call_id_;
  bool polled_without_calls_ = false;  // the last poll found no call
  // The UI's last calls request found none, and the alerts and the video
  // window were driven by that empty list since.
  bool answered_without_calls_ = false;
  // Moves on whenever the calls may have changed; while it stands still the
  // UI reuses its last calls reply without asking. Bumped by the engine's
  // event, by the poll when the table's size or the engine changes, and by
  // every poll while a call is live, whose media statistics move.
  std::shared_ptr<uikit::Messenger::ChangeCounter> calls_changes_ =
      std::make_shared<uikit::Messenger::ChangeCounter>(0);
  // The same for the accounts' registrations, moved by the poll when the
  // engine's registration revision or the engine changes.
  std::shared_ptr<uikit::Messenger::ChangeCounter> registration_changes_ =
      std::make_shared<uikit::Messenger::ChangeCounter>(0);
  // The same for the network path, moved by the kernel's notices.
  std::shared_ptr<uikit::Messenger::ChangeCounter> network_changes_ =
      std::make_shared<uikit::Messenger::ChangeCounter>(0);
  std::unique_ptr<NetworkWatch> network_watch_;
  uint64_t polled_registration_ = 0;
  qv_engine* registration_engine_ = nullptr;
  std::weak_ptr<uikit::Messenger> messenger_;
  int polled_call_count_ = -1;
  qv_engine* polled_engine_ = nullptr;
  uint64_t polled_changes_ = 0;
  // The last look at the calls (a poll, a request or a push) found a live one.
  bool live_calls_seen_ = false;
  // The list the last calls request built, for the engine and the counter's
  // value then.
  Value::List answered_calls_;
  qv_engine* answered_engine_ = nullptr;
  uint64_t answered_changes_ = UINT64_MAX;
  // The last poll sent its request for live calls none of which rang, with
  // the table's size and the live count then.
  bool quiet_poll_ = false;
  int quiet_count_ = 0;
  int quiet_live_ = 0;
  engine::BootstrapHost boot_;
  Bootstrap bootstrap_;
  std::thread bootstrap_thread_;
  std::thread reset_thread_;
  bool reset_in_progress_ = false;
  std::string reset_error_;
  std::unique_ptr<MethodResult> pending_reset_;
  LaunchLinkQueues* links_;
  std::thread job_thread_;
  bool account_change_pending_ = false;
  bool close_after_job_ = false;
  std::unique_ptr<MethodResult> pending_job_;
  Value job_value_;
  std::string job_error_;
  QTimer poll_timer_;
  std::unique_ptr<PermissionSetup> permissions_;
  std::unique_ptr<IncomingCallToasts> toasts_;
};

}  // namespace quillon::host
