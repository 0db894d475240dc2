#include "engines/media/ice/ice_consent_tracker.h"

#include <chrono>
#include <limits>

#include "platform/secure_random.h"

namespace quillon::media {
namespace {

uint64_t steady_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

bool IceConsentTracker::pair_usable() const {
  const auto& pairs = config_.list->pairs();
  if (pair_ >= pairs.size()) return false;
  const IceCandidatePair& p = pairs[pair_];
  return !p.pruned && p.valid && p.selected && p.state == IcePairState::succeeded;
}

int IceConsentTracker::start(const IceConsentConfig& config, uint64_t now_ms) {
  if (started_ || state_ != ConsentState::idle) return kConsentStarted;
  if (config.list == nullptr || config.transport == nullptr || !config.transport->is_open() ||
      config.component == 0 || config.interval_ms < 5000 || config.rto_ms == 0 ||
      config.local.ufrag.empty() || config.local.password.empty() ||
      config.remote.ufrag.empty() || config.remote.password.empty() ||
      config.list->state() != IceCheckListState::completed) {
    return kConsentInvalid;
  }
  const size_t pair = config.list->selected_pair(config.component);
  const auto& pairs = config.list->pairs();
  if (pair >= pairs.size()) return kConsentInvalid;
  const IceCandidatePair& p = pairs[pair];
  std::string host;
  if (p.pruned || !p.valid || !p.selected || p.state != IcePairState::succeeded ||
      p.local.component != config.component || p.remote.component != config.component ||
      !ice_address_text(p.remote.address, host)) {
    return kConsentInvalid;
  }
  config_ = config;
  pair_ = pair;
  last_success_ms_ = now_ms;
  if (const int rc = schedule(now_ms); rc != 0) {
    config_ = IceConsentConfig{};
    return rc;
  }
  started_ = true;
  state_ = ConsentState::running;
  config_.transport->set_media_send_permitted(true);
  return 0;
}

int IceConsentTracker::schedule(uint64_t now_ms) {
  uint32_t r = 0;
  const bool drawn = config_.random ? config_.random(r)
                                    : platform::secure_random_bytes(
                                          reinterpret_cast<uint8_t*>(&r), sizeof r);
  if (!drawn) return kConsentNoRandom;
  if (config_.interval_ms < 5000) return kConsentInvalid;
  const uint64_t factor = 800000 + (uint64_t{r} * 400000) / 4294967295u;
  uint64_t delay = uint64_t{config_.interval_ms} * factor / 1000000;
  if (delay < 4000) delay = 4000;
  next_check_ms_ = saturating_add(now_ms, delay);
  return 0;
}

void IceConsentTracker::expire() {
  if (state_ == ConsentState::expired) return;
  state_ = ConsentState::expired;
  config_.transport->set_media_send_permitted(false);
}

void IceConsentTracker::cancel() {
  cancelled_ = true;
  if (config_.transport != nullptr) config_.transport->set_media_send_permitted(false);
}

int IceConsentTracker::step(uint64_t now_ms, ConsentOutcome* outcome) {
  if (outcome == nullptr || !started_) return kConsentInvalid;
  if (cancelled_) {
    *outcome = ConsentOutcome::cancelled;
    return 0;
  }
  if (state_ == ConsentState::expired) {
    *outcome = ConsentOutcome::expired;
    return 0;
  }
  if (state_ == ConsentState::revoked) {
    *outcome = ConsentOutcome::revoked;
    return 0;
  }
  if (now_ms >= last_success_ms_ && now_ms - last_success_ms_ >= kConsentLifetimeMs) {
    expire();
    *outcome = ConsentOutcome::expired;
    return 0;
  }
  if (now_ms < next_check_ms_) {
    *outcome = ConsentOutcome::waiting;
    return 0;
  }
  if (config_.list->state() != IceCheckListState::completed || !pair_usable()) {
    expire();
    *outcome = ConsentOutcome::expired;
    return 0;
  }
  const IceCandidatePair& p = config_.list->pairs()[pair_];
  IceCheckTransaction t;
  if (!ice_address_text(p.remote.address, t.remote_host)) return kConsentInvalid;
  t.remote_port = p.remote.address.port;
  t.component = config_.component;
  t.request.local = config_.local;
  t.request.remote = config_.remote;
  t.request.role = config_.list->role();
  t.request.tie_breaker = config_.tie_breaker;
  t.request.priority = ice_check_priority(p.local);
  t.request.use_candidate = false;
  t.initial_timeout_ms = config_.rto_ms;
  t.attempts = 1;

  const auto clock = config_.clock_ms ? config_.clock_ms : steady_ms;
  const uint64_t began = clock();
  IceCheckOutcome result;
  const int rc = config_.transport->run_ice_check(t, &result);
  const uint64_t ended = clock();
  now_ms = saturating_add(now_ms, ended > began ? ended - began : 0);

  if (cancelled_) {
    config_.transport->set_media_send_permitted(false);
    *outcome = ConsentOutcome::cancelled;
    return 0;
  }
  if (now_ms < last_success_ms_ || now_ms - last_success_ms_ < kConsentLifetimeMs) {
    if (rc == 0) {
      last_success_ms_ = now_ms;
      *outcome = ConsentOutcome::fresh;
      return schedule(now_ms);
    }
    if (rc == kStunIoErrorAnswer && result.error_code == 403) {
      state_ = ConsentState::revoked;
      config_.transport->set_media_send_permitted(false);
      *outcome = ConsentOutcome::revoked;
      return 0;
    }
    *outcome = ConsentOutcome::failed;
    return schedule(now_ms);
  }
  expire();
  *outcome = ConsentOutcome::expired;
  return 0;
}

}  // namespace quillon::media
