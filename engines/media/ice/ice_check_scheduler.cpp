#include "engines/media/ice/ice_check_scheduler.h"

#include <cstdint>
#include <limits>

namespace quillon::media {
namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

int IceCheckScheduler::configure(const std::vector<IceCheckSchedulerEntry>& entries,
                                 uint32_t ta_ms, bool regular_nomination, bool adaptive_wait) {
  if (entries.empty() || ta_ms < 5) return kIceSchedulerInvalid;
  for (const auto& e : entries) {
    if (e.list == nullptr || e.transport == nullptr || e.rc == 0 ||
        (e.stun_rto_ms == 0 && !adaptive_wait)) {
      return kIceSchedulerInvalid;
    }
  }
  entries_ = entries;
  next_entry_ = 0;
  ta_ms_ = ta_ms;
  next_check_ms_ = 0;
  regular_nomination_ = regular_nomination;
  adaptive_wait_ = adaptive_wait;
  configured_ = true;
  paced_ = false;
  cancelled_ = false;
  return 0;
}

uint32_t IceCheckScheduler::adaptive_wait_ms() const {
  uint64_t unpruned = 0, busy = 0;
  for (const auto& e : entries_) {
    if (e.list->state() != IceCheckListState::running) continue;
    for (const auto& p : e.list->pairs()) {
      if (p.pruned) continue;
      ++unpruned;
      if (p.state == IcePairState::waiting || p.state == IcePairState::in_progress) ++busy;
    }
  }
  const uint64_t wait = uint64_t{ta_ms_} * unpruned * busy;
  if (wait < 500) return 500;
  return wait > 4294967295u ? 4294967295u : static_cast<uint32_t>(wait);
}

int IceCheckScheduler::step(uint64_t now_ms) {
  if (!configured_) return kIceSchedulerInvalid;
  if (cancelled_) return 0;
  bool any_running = false;
  for (const auto& e : entries_) {
    if (e.list->state() == IceCheckListState::running) any_running = true;
  }
  if (!any_running) return 0;
  if (paced_ && now_ms < next_check_ms_) return 0;

  for (size_t n = 0; n < entries_.size(); ++n) {
    const size_t index = (next_entry_ + n) % entries_.size();
    IceCheckSchedulerEntry& entry = entries_[index];
    IceCheckList& list = *entry.list;
    if (list.state() != IceCheckListState::running) continue;
    std::optional<IceCheck> check = list.next_check();
    if (!check && regular_nomination_ && list.renominate()) check = list.next_check();
    if (!check) continue;
    const uint32_t first_wait = adaptive_wait_ ? adaptive_wait_ms() : entry.stun_rto_ms;
    int transport_result = 0;
    const int rc = run_check(&list, entry.transport, entry, *check, first_wait, &transport_result);
    if (rc != 0) continue;
    if (regular_nomination_ && transport_result == 0 && !check->use_candidate &&
        list.role() == kIceRoleControlling) {
      list.nominate(check->pair);
    }
    next_entry_ = (index + 1) % entries_.size();
    paced_ = true;
    next_check_ms_ = saturating_add(now_ms, ta_ms_);
    return 0;
  }
  paced_ = true;
  next_check_ms_ = saturating_add(now_ms, ta_ms_);
  return 0;
}

int IceCheckScheduler::run_check(IceCheckList* list, IceTransport* transport,
                                 const IceCheckSchedulerEntry& entry, const IceCheck& check,
                                 uint32_t first_wait_ms, int* transport_result) {
  if (list == nullptr || transport == nullptr || transport_result == nullptr ||
      first_wait_ms == 0 || entry.rc == 0 || check.pair >= list->pairs().size() ||
      list->pairs()[check.pair].state != IcePairState::in_progress) {
    return kIceListRefused;
  }
  const IceCandidatePair& pair = list->pairs()[check.pair];
  std::string host;
  if (pair.remote.address.port == 0 ||
      (pair.remote.address.family != 1 && pair.remote.address.family != 2) ||
      !ice_address_text(pair.remote.address, host)) {
    list->record_result(check.pair, false, false);
    return kIceListRefused;
  }
  IceCheckTransaction t;
  t.remote_host = host;
  t.remote_port = pair.remote.address.port;
  t.component = pair.local.component;
  t.request.local = entry.local;
  t.request.remote = entry.remote;
  t.request.role = list->role();
  t.request.tie_breaker = entry.tie_breaker;
  t.request.priority = ice_check_priority(pair.local);
  t.request.use_candidate = check.use_candidate;
  t.initial_timeout_ms = first_wait_ms;
  t.attempts = entry.rc;
  IceCheckOutcome outcome;
  const int rc = transport->run_ice_check(t, &outcome);
  *transport_result = rc;
  switch (rc) {
    case kStunIoInterrupted:
    case kStunIoBusy:
    case kStunIoNotReserved:
    case kStunIoBadArgument:
      list->enqueue_triggered(check.pair, check.use_candidate);
      return rc;
    case kStunIoRoleConflict: {
      const uint32_t other =
          list->role() == kIceRoleControlling ? kIceRoleControlled : kIceRoleControlling;
      const int role_rc = transport->set_ice_answer_role(other);
      if (role_rc != 0 && role_rc != kStunIoBadArgument) return role_rc;
      return list->on_role_conflict(check.pair, other) ? 0 : kIceListRefused;
    }
    default: {
      size_t pair = check.pair;
      if (rc != 0 && before_failure_) {
        list->pin(pair);
        before_failure_();
        pair = list->pinned();
        list->pin(SIZE_MAX);
      }
      // A peer's check on this pair meanwhile queued it again; that check decides.
      if (pair < list->pairs().size()) list->record_result(pair, rc == 0, rc == 0 && check.use_candidate);
      return 0;
    }
  }
}

}  // namespace quillon::media
