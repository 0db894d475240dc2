#include "engines/media/ice/ice_session.h"

namespace quillon::media {

OwnedIceSession::~OwnedIceSession() { cancel(); }

int OwnedIceSession::configure(const IceAgentConfig& config) {
  std::lock_guard step_lock(step_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    if (configured_) return kIceSessionConfigured;
  }
  if (config.transport == nullptr || !config.transport->is_open() || config.local_ufrag.empty() ||
      config.local_password.empty() || config.remote_ufrag.empty() ||
      config.remote_password.empty() || config.local_candidates.empty() ||
      config.remote_candidates.empty() || config.tie_breaker == 0 || config.ta_ms < 5 ||
      config.stun_rto_ms == 0 || config.rc == 0 || config.consent_interval_ms < 5000 ||
      config.consent_rto_ms == 0 || config.checking_timeout_ms == 0) {
    return kIceSessionInvalid;
  }
  auto list = std::make_unique<IceCheckList>(config.role, kIcePairLimit);
  if (list->build(config.local_candidates, config.remote_candidates) != 0) {
    return kIceSessionInvalid;
  }
  IceCheckSchedulerEntry entry;
  entry.list = list.get();
  entry.transport = config.transport;
  entry.local = {config.local_ufrag, config.local_password};
  entry.remote = {config.remote_ufrag, config.remote_password};
  entry.tie_breaker = config.tie_breaker;
  entry.stun_rto_ms = config.stun_rto_ms;
  entry.rc = config.rc;
  IceCheckScheduler scheduler;
  if (scheduler.configure({entry}, config.ta_ms, true, true) != 0) return kIceSessionInvalid;

  IceAnsweringConfig answering;
  answering.local_ufrag = config.local_ufrag;
  answering.local_password = config.local_password;
  answering.remote_ufrag = config.remote_ufrag;
  answering.role = config.role;
  answering.tie_breaker = config.tie_breaker;
  answering.callback_context = this;
  answering.callback = &OwnedIceSession::enqueue_incoming_check;
  list_ = std::move(list);
  scheduler_ = scheduler;
  scheduler_.set_before_failure([this] { take_in_peer_checks(); });
  // The callback may run as soon as answering is on: be configured first.
  config_ = config;
  {
    std::lock_guard lock(state_mutex_);
    configured_ = true;
    stopping_ = false;
    state_ = IceSessionState::checking;
  }
  if (config.transport->enable_ice_answering(answering) != 0) {
    scheduler_.cancel();
    std::lock_guard lock(state_mutex_);
    configured_ = false;
    state_ = IceSessionState::not_configured;
    incoming_.clear();
    list_.reset();
    return kIceSessionInvalid;
  }
  config.transport->set_media_send_permitted(false);
  return 0;
}

int OwnedIceSession::enqueue_incoming_check(void* session, const IncomingIceCheck& check) {
  auto* self = static_cast<OwnedIceSession*>(session);
  if (self == nullptr) return kIceSessionInvalid;
  std::lock_guard lock(self->state_mutex_);
  if (!self->configured_ || self->stopping_) return kIceSessionInvalid;
  if (self->incoming_.size() >= kIceIncomingQueueLimit) return kIceSessionQueueFull;
  self->incoming_.push_back(check);
  return 0;
}

IceSessionState OwnedIceSession::state() {
  std::lock_guard lock(state_mutex_);
  return state_;
}

int OwnedIceSession::connect(uint64_t now_ms) {
  IceCheckList& list = *list_;
  const auto& pairs = list.pairs();
  const size_t rtp = list.selected_pair(1);
  std::string host;
  if (rtp >= pairs.size() || pairs[rtp].remote.address.port == 0 ||
      !ice_address_text(pairs[rtp].remote.address, host)) {
    return kIceSessionConnectFailed;
  }
  const uint16_t rtp_port = pairs[rtp].remote.address.port;
  uint16_t rtcp_port = rtp_port;
  if (!config_.rtcp_mux) {
    const size_t rtcp = list.selected_pair(2);
    std::string rtcp_host;
    if (rtcp >= pairs.size() || !ice_address_text(pairs[rtcp].remote.address, rtcp_host) ||
        rtcp_host != host) {
      return kIceSessionConnectFailed;
    }
    rtcp_port = pairs[rtcp].remote.address.port;
  }
  IceTransport* transport = config_.transport;
  if (transport->set_remote_endpoint(host, rtp_port, rtcp_port) != 0 ||
      transport->start_media() != 0) {
    return kIceSessionConnectFailed;
  }
  const int components = config_.rtcp_mux ? 1 : 2;
  for (int c = 0; c < components; ++c) {
    IceConsentConfig cc;
    cc.list = &list;
    cc.transport = transport;
    cc.local = {config_.local_ufrag, config_.local_password};
    cc.remote = {config_.remote_ufrag, config_.remote_password};
    cc.tie_breaker = config_.tie_breaker;
    cc.component = static_cast<uint16_t>(c + 1);
    cc.interval_ms = config_.consent_interval_ms;
    cc.rto_ms = config_.consent_rto_ms;
    cc.clock_ms = config_.clock_ms;
    if (consent_[c].start(cc, now_ms) != 0) {
      if (c == 1) consent_[0].cancel();
      return kIceSessionConnectFailed;
    }
  }
  consent_started_ = true;
  return 0;
}

bool OwnedIceSession::take_in_peer_checks() {
  std::deque<IncomingIceCheck> taken;
  {
    std::lock_guard lock(state_mutex_);
    taken.swap(incoming_);
  }
  IceCheckList& list = *list_;
  for (const IncomingIceCheck& check : taken) {
    const uint32_t before = list.role();
    list.handle_incoming(check);
    if (list.role() != before && config_.transport->set_ice_answer_role(list.role()) != 0) {
      answer_role_refused_ = true;
      return false;
    }
  }
  return true;
}

int OwnedIceSession::step(uint64_t now_ms, IceStepReport* report) {
  std::lock_guard step_lock(step_mutex_);
  if (report == nullptr) return kIceSessionInvalid;
  *report = IceStepReport{};
  IceSessionState current;
  {
    std::lock_guard lock(state_mutex_);
    if (!configured_) return kIceSessionInvalid;
    if (stopping_) {
      state_ = IceSessionState::cancelled;
      report->state = state_;
      return 0;
    }
    current = state_;
  }
  auto set_state = [&](IceSessionState s) {
    std::lock_guard lock(state_mutex_);
    state_ = s;
    current = s;
  };
  IceCheckList& list = *list_;
  IceTransport* transport = config_.transport;
  answer_role_refused_ = false;
  if (!take_in_peer_checks()) return kIceSessionInvalid;

  if (current == IceSessionState::checking) {
    if (!checking_started_) {
      checking_started_ = true;
      checking_since_ms_ = now_ms;
    }
    if (scheduler_.step(now_ms) != 0 || answer_role_refused_) return kIceSessionInvalid;
    if (list.state() == IceCheckListState::running && now_ms >= checking_since_ms_ &&
        now_ms - checking_since_ms_ >= config_.checking_timeout_ms) {
      list.fail();
    }
    if (list.state() == IceCheckListState::completed) {
      if (connect(now_ms) != 0) {
        transport->set_media_send_permitted(false);
        set_state(IceSessionState::failed);
        report->state = current;
        return kIceSessionConnectFailed;
      }
      set_state(IceSessionState::connected);
      report->connected_now = true;
    } else if (list.state() == IceCheckListState::failed) {
      transport->set_media_send_permitted(false);
      set_state(IceSessionState::failed);
    }
  } else if (current == IceSessionState::connected && !report->connected_now) {
    const int components = config_.rtcp_mux ? 1 : 2;
    bool lost = false;
    for (int c = 0; c < components; ++c) {
      if (consent_[c].step(now_ms, &report->consent[c]) != 0) {
        report->state = current;
        return kIceSessionConnectFailed;
      }
      const ConsentOutcome o = report->consent[c];
      if (o == ConsentOutcome::expired || o == ConsentOutcome::revoked ||
          o == ConsentOutcome::cancelled) {
        lost = true;
      }
    }
    if (lost) {
      transport->set_media_send_permitted(false);
      set_state(IceSessionState::consent_lost);
    }
  }
  report->state = current;
  return 0;
}

void OwnedIceSession::cancel() {
  {
    std::lock_guard lock(state_mutex_);
    if (!configured_ || state_ == IceSessionState::cancelled) return;
    stopping_ = true;
  }
  IceTransport* transport = config_.transport;
  transport->interrupt_ice_checks();
  std::lock_guard step_lock(step_mutex_);
  scheduler_.cancel();
  consent_[0].cancel();
  consent_[1].cancel();
  transport->set_media_send_permitted(false);
  transport->disable_ice_answering();
  std::lock_guard lock(state_mutex_);
  incoming_.clear();
  state_ = IceSessionState::cancelled;
}

}  // namespace quillon::media
