#include "host/app_channel.h"

#include <QCoreApplication>

#include <cstdio>
#include <system_error>

#include "host/channel_values.h"
#include "host/engine_pending.h"

namespace quillon::host {

namespace {
// The methods whose replies report the calls, reused while calls_changes_ stands.
constexpr const char* kCallsMethods[] = {"callsSnapshot", "callSnapshot", "lastEndedCall"};
constexpr char kRegistrationMethod[] = "accountRegistrationStatus";
constexpr char kNetworkPathMethod[] = "networkPath";
// Asked every 500 ms; nothing to take stays so until a link comes.
constexpr const char* kLinkMethods[] = {"takePendingDialLink", "takePendingProvisioningLink"};
}  // namespace

AppChannel::AppChannel(uikit::NativeEnd& end, LaunchLinkQueues* links, const WindowState* window,
                       HostServices services, Bootstrap bootstrap, Options options)
    : services_(std::move(services)), window_(window), wallboard_(options.wallboard),
      bootstrap_(std::move(bootstrap)), links_(links) {
  alive_->channel = this;
  video_ = services_.make_video_window();
  ringtone_ = services_.make_ring_player(0);
  ringback_ = services_.make_ring_player(1);
  permissions_ = std::make_unique<PermissionSetup>(kNotificationIdentity, system_permission_operations());
  if (!wallboard_) {
    IncomingCallToasts::Platform platform;
    if (services_.make_notifications) platform.notifications = services_.make_notifications();
    platform.make_popup = services_.make_call_popup;
    platform.bring_window_to_front = services_.bring_window_to_front;
    platform.register_identity = services_.register_toast_identity;
    platform.write_line = services_.write_toast_line;
    platform.images_folder = services_.images_folder;
    toasts_ = std::make_unique<IncomingCallToasts>(std::move(platform), [this] { post(kToastAction); });
  }
  channel_ = std::make_unique<uikit::NativeChannel>(end, uikit::kStartupChannel);
  channel_->set_method_call_handler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    handle_method_call(call, std::move(result));
  });
  boot_.wallboard = wallboard_;
  messenger_ = end.messenger();
  for (const char* method : kCallsMethods) end.messenger()->set_change_counter(uikit::kStartupChannel, method, calls_changes_);
  end.messenger()->set_change_counter(uikit::kStartupChannel, kRegistrationMethod, registration_changes_);
  network_watch_ = std::make_unique<NetworkWatch>(services_.open_network_watch ? services_.open_network_watch() : -1,
                                                  network_changes_);
  end.messenger()->set_change_counter(uikit::kStartupChannel, kNetworkPathMethod, network_changes_);
  if (links_) {
    for (const char* method : kLinkMethods) {
      end.messenger()->set_change_counter(uikit::kStartupChannel, method, links_->changes());
    }
  }
  boot_.wake = [this] {
    calls_may_have_changed();
    post(kEngineEvent);
    return 1;
  };
  boot_.apply_saved_device_settings = services_.apply_saved_device_settings;
  // A failure to start the thread leaves the constructor with its error.
  bootstrap_thread_ = std::thread([this] {
    if (bootstrap_) bootstrap_(boot_);
  });
  poll_timer_.setTimerType(Qt::PreciseTimer);
  poll_timer_.setInterval(options.poll_interval_ms);
  QObject::connect(&poll_timer_, &QTimer::timeout, this, [this] { poll_calls(); });
  poll_timer_.start();
}

AppChannel::~AppChannel() {
  {
    std::lock_guard lock(alive_->mutex);
    alive_->channel = nullptr;
  }
  poll_timer_.stop();
  if (bootstrap_thread_.joinable()) bootstrap_thread_.join();
  if (job_thread_.joinable()) job_thread_.join();
  if (reset_thread_.joinable()) reset_thread_.join();
  video_->close();
  ringtone_->stop();
  ringback_->stop();
  if (services_.clear_toasts) services_.clear_toasts();
  toasts_.reset();
  {
    std::lock_guard lock(boot_.engine_mutex);
    if (boot_.engine) {
      qv_engine_destroy(boot_.engine);
      boot_.engine = nullptr;
    }
  }
  if (const auto messenger = messenger_.lock()) {
    for (const char* method : kCallsMethods) messenger->set_change_counter(uikit::kStartupChannel, method, nullptr);
    messenger->set_change_counter(uikit::kStartupChannel, kRegistrationMethod, nullptr);
    messenger->set_change_counter(uikit::kStartupChannel, kNetworkPathMethod, nullptr);
    for (const char* method : kLinkMethods) messenger->set_change_counter(uikit::kStartupChannel, method, nullptr);
  }
  // The results still held are dropped unanswered, and the channel's
  // handler goes with it.
  pending_job_.reset();
  pending_reset_.reset();
  channel_.reset();
}

void AppChannel::post(HostEvent type) {
  QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(type)));
}

qv_engine* AppChannel::engine_copy() {
  std::lock_guard lock(boot_.engine_mutex);
  return boot_.engine;
}

void AppChannel::wait_for_bootstrap() {
  if (bootstrap_thread_.joinable()) bootstrap_thread_.join();
}

bool AppChannel::event(QEvent* event) {
  switch (static_cast<int>(event->type())) {
    case kEngineEvent:
      push_calls_changed();
      return true;
    case kResetDone:
      finish_reset();
      return true;
    case kAccountJobDone:
      finish_account_job();
      return true;
    case kToastAction:
      handle_toast_actions();
      return true;
    case kCloseWindow:
      if (services_.close_window) services_.close_window();
      return true;
    default:
      return QObject::event(event);
  }
}

void AppChannel::run_account_job(qv_engine* engine, std::unique_ptr<MethodResult> result, AccountJob job) {
  wait_for_bootstrap();
  account_change_pending_ = true;
  pending_job_ = std::move(result);
  job_error_.clear();
  try {
    job_thread_ = std::thread([this, engine, job = std::move(job)] {
      try {
        job_value_ = job(engine, job_error_);
      } catch (...) {
        job_error_ = "Unable to update the SIP account.";
      }
      post(kAccountJobDone);
    });
  } catch (const std::system_error&) {
    job_error_ = "Unable to start the SIP account update.";
    finish_account_job();
  }
}

void AppChannel::finish_account_job() {
  if (!account_change_pending_) return;
  if (job_thread_.joinable()) job_thread_.join();
  account_change_pending_ = false;
  // The account's calls and registration went with it.
  calls_may_have_changed();
  registration_changes_->fetch_add(1, std::memory_order_acq_rel);
  std::unique_ptr<MethodResult> result = std::move(pending_job_);
  if (!result) return;
  const bool failed = !job_error_.empty();
  if (failed) {
    result->error("account_change_failed", job_error_);
  } else {
    result->success(job_value_);
  }
  job_value_ = Value();
  if (close_after_job_) {
    if (failed) {
      close_after_job_ = false;
    } else {
      post(kCloseWindow);
    }
  }
}

void AppChannel::finish_reset() {
  if (!reset_in_progress_) return;
  if (reset_thread_.joinable()) reset_thread_.join();
  reset_in_progress_ = false;
  calls_may_have_changed();
  registration_changes_->fetch_add(1, std::memory_order_acq_rel);
  std::unique_ptr<MethodResult> result = std::move(pending_reset_);
  if (!reset_error_.empty()) {
    if (result) result->error("reset_failed", reset_error_);
    return;
  }
  {
    std::lock_guard lock(boot_.engine_mutex);
    if (boot_.engine) services_.apply_saved_device_settings(boot_.engine);
  }
  if (links_) links_->clear();
  if (result) result->success();
}

}  // namespace quillon::host
