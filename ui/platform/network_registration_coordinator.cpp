/*
 * Polls the network path and reports a change in two steps: false when the path differs from the
 * committed one, then true once a new path has held for settle_delay_. checkNow begins a round and
 * on_path decides it; checking_ allows one round at a time, so each reply handled must end in
 * finish or no further round could start. Replies carry the epoch they began in, so that those
 * from before a pause or dispose are not acted on.
 */
#include "ui/platform/network_registration_coordinator.h"

#include "ui/platform/channel_call.h"

namespace quillon::ui {

NetworkRegistrationCoordinator::NetworkRegistrationCoordinator(ReadPath read_path, ReportNetwork report_network,
                                                               std::chrono::milliseconds poll_interval,
                                                               std::chrono::milliseconds settle_delay,
                                                               QObject* parent)
    : QObject(parent),
      read_path_(std::move(read_path)),
      report_network_(std::move(report_network)),
      poll_interval_(poll_interval),
      settle_delay_(settle_delay) {
  connect(&poll_timer_, &QTimer::timeout, this, [this] { checkNow(); });
  settle_timer_.setSingleShot(true);
  settle_timer_.setTimerType(Qt::PreciseTimer);
  // Checks at once instead of waiting for the next poll. If the path has moved meanwhile, on_path
  // starts the settling again.
  connect(&settle_timer_, &QTimer::timeout, this, [this] {
    candidate_settled_ = true;
    checkNow();
  });
}

std::unique_ptr<NetworkRegistrationCoordinator> NetworkRegistrationCoordinator::platform(
    uikit::UiChannel& channel, std::chrono::milliseconds poll_interval, std::chrono::milliseconds settle_delay) {
  // Both lambdas hold the channel by reference, so it must outlive the coordinator.
  auto read = [&channel](std::function<void(Result<std::optional<std::string>>)> done) {
    call_method(channel, "networkPath", {}, [done = std::move(done)](Result<uikit::Value> reply) {
      if (!reply.ok()) return done(reply.error());
      // Null means the path is unknown, which on_path treats differently from an empty path, a
      // loss.
      if (reply.value().is_null()) return done(std::optional<std::string>());
      const auto* text = reply.value().get_if<std::string>();
      if (!text) return done(AppError::of(AppError::Kind::kFormat, "The network path is not a text."));
      done(std::optional<std::string>(*text));
    });
  };
  auto report = [&channel](bool available, std::function<void(Result<bool>)> done) {
    call_method(channel, "networkChanged", uikit::Value(available), [done = std::move(done)](Result<uikit::Value> reply) {
      if (!reply.ok()) return done(reply.error());
      const auto* accepted = reply.value().get_if<bool>();
      // A reply that is not a bool counts as a refusal, not as an error.
      done(accepted && *accepted);
    });
  };
  return std::make_unique<NetworkRegistrationCoordinator>(std::move(read), std::move(report), poll_interval,
                                                          settle_delay);
}

void NetworkRegistrationCoordinator::lifecycleChanged(AppLifecycle state) {
  if (disposed_) return;
  const bool active = state != AppLifecycle::kPaused && state != AppLifecycle::kDetached;
  if (active != active_) {
    active_ = active;
    ++epoch_;
  }
  // A repeated active state also restarts the interval and checks at once.
  poll_timer_.stop();
  if (!active_) {
    clear_candidate();
    return;
  }
  poll_timer_.start(poll_interval_);
  checkNow();
}

void NetworkRegistrationCoordinator::checkNow() {
  if (!active_ || disposed_) return;
  if (checking_) {
    recheck_ = true;
    return;
  }
  checking_ = true;
  const int epoch = epoch_;
  read_path_([guard = QPointer(this), epoch](Result<std::optional<std::string>> path) {
    if (!guard) return;
    // After a pause and resume during a read, the resume has set recheck_, so finish starts a new
    // read in the current epoch.
    if (guard->stale(epoch)) return guard->finish();
    if (!path.ok()) {
      guard->clear_candidate();
      return guard->finish();
    }
    guard->on_path(epoch, path.value());
  });
}

void NetworkRegistrationCoordinator::on_path(int epoch, const std::optional<std::string>& read) {
  if (!read) {
    clear_candidate();
    return finish();
  }
  const std::string& path = *read;
  if (!committed_path_ && !loss_reported_ && !path.empty()) {
    committed_path_ = path;  // the first observation is only remembered
    return finish();
  }
  // Once a loss is reported, even a return to the committed path must settle and be reported as
  // available.
  if (!loss_reported_ && committed_path_ == path) {
    clear_candidate();
    return finish();
  }
  if (path.empty()) {
    clear_candidate();
  } else if (candidate_path_ != path) {
    candidate_path_ = path;
    candidate_settled_ = false;
    settle_timer_.start(settle_delay_);
  }
  // With "a" committed and "b" read, "b" starts settling and false is reported now. After
  // acceptance the recheck finds "b" unsettled and stops; the settle timer brings the next check,
  // which reports true.
  if (!loss_reported_) {
    report_network_(false, [guard = QPointer(this), epoch](Result<bool> accepted) {
      if (!guard) return;
      if (guard->stale(epoch)) return guard->finish();
      if (!accepted.ok()) {
        guard->clear_candidate();
        return guard->finish();
      }
      if (accepted.value()) {
        guard->loss_reported_ = true;
        guard->recheck_ = true;
      }
      guard->finish();
    });
    return;
  }
  if (path.empty()) {
    committed_path_ = path;
    return finish();
  }
  if (!candidate_settled_ || candidate_path_ != path) return finish();
  report_network_(true, [guard = QPointer(this), epoch, path](Result<bool> accepted) {
    if (!guard) return;
    if (guard->stale(epoch)) return guard->finish();
    // An error drops the candidate, so the path must settle again; a refusal keeps it, and the
    // next poll can report at once.
    if (!accepted.ok()) {
      guard->clear_candidate();
      return guard->finish();
    }
    if (accepted.value()) {
      guard->committed_path_ = path;
      guard->loss_reported_ = false;
      guard->clear_candidate();
    }
    guard->finish();
  });
}

void NetworkRegistrationCoordinator::clear_candidate() {
  // A timer left running would mark a later candidate as settled too early.
  settle_timer_.stop();
  candidate_path_.reset();
  candidate_settled_ = false;
}

void NetworkRegistrationCoordinator::finish() {
  checking_ = false;
  if (recheck_ && active_ && !disposed_) {
    // Cleared before checkNow, which may set it again.
    recheck_ = false;
    checkNow();
  }
}

void NetworkRegistrationCoordinator::dispose() {
  disposed_ = true;
  active_ = false;
  ++epoch_;
  poll_timer_.stop();
  clear_candidate();
}

}  // namespace quillon::ui
