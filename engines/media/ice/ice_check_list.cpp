#include "engines/media/ice/ice_check_list.h"

#include <algorithm>

#include "engines/media/stun/ice_stun.h"

namespace quillon::media {
namespace {

bool link_local(const IceAddress& a) {
  return a.family == 2 && a.address[0] == 0xfe && (a.address[1] & 0xc0) == 0x80;
}

const IceAddress& base_of(const IceAgentCandidate& c) {
  return c.related_address.port != 0 ? c.related_address : c.address;
}

bool on_port(const IceAgentCandidate& c, uint16_t port) {
  return c.address.port == port || (c.related_address.port != 0 && c.related_address.port == port);
}

bool active(const IceCandidatePair& p) {
  return !p.pruned && (p.state == IcePairState::frozen || p.state == IcePairState::waiting ||
                       p.state == IcePairState::in_progress);
}

}  // namespace

IceCheckList::IceCheckList(uint32_t role, size_t pair_limit) : role_(role), pair_limit_(pair_limit) {}

int IceCheckList::build(const std::vector<IceAgentCandidate>& local,
                        const std::vector<IceAgentCandidate>& remote) {
  pairs_.clear();
  queue_.clear();
  foundations_.clear();
  component_count_ = 0;
  state_ = IceCheckListState::running;
  if (pair_limit_ == 0 || local.empty() || remote.empty()) return kIceListRefused;
  for (const auto& c : local) {
    if (!valid_ice_candidate(c)) return kIceListRefused;
  }
  for (const auto& c : remote) {
    if (!valid_ice_candidate(c)) return kIceListRefused;
  }
  uint16_t max_local = 0, max_remote = 0;
  for (const auto& c : remote) {
    foundations_.insert(c.foundation);
    max_remote = std::max(max_remote, c.component);
  }
  for (const auto& c : local) max_local = std::max(max_local, c.component);
  component_count_ = std::min(max_local, max_remote);

  std::vector<IceCandidatePair> formed;
  for (const auto& l : local) {
    if (l.component > component_count_) continue;
    for (const auto& r : remote) {
      if (r.component != l.component || r.address.family != l.address.family ||
          link_local(l.address) != link_local(r.address)) {
        continue;
      }
      IceCandidatePair p;
      p.local = l;
      p.remote = r;
      p.priority = ice_pair_priority(l.priority, r.priority, role_);
      formed.push_back(std::move(p));
    }
  }
  std::stable_sort(formed.begin(), formed.end(), [](const auto& a, const auto& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.local.component < b.local.component;
  });
  for (auto& p : formed) {
    const bool redundant = std::any_of(pairs_.begin(), pairs_.end(), [&](const auto& k) {
      return k.local.component == p.local.component &&
             same_ice_address(base_of(k.local), base_of(p.local)) &&
             same_ice_address(k.remote.address, p.remote.address);
    });
    if (!redundant) pairs_.push_back(std::move(p));
  }
  if (pairs_.size() > pair_limit_) pairs_.resize(pair_limit_);

  std::set<std::string> seen;
  for (uint16_t component = 1; component <= component_count_; ++component) {
    for (auto& p : pairs_) {
      if (p.local.component == component && seen.insert(p.foundation()).second) {
        p.state = IcePairState::waiting;
      }
    }
  }
  compute_state();
  return 0;
}

void IceCheckList::compute_state() {
  if (state_ != IceCheckListState::running) return;
  if (pairs_.empty() || component_count_ == 0) {
    state_ = IceCheckListState::failed;
    return;
  }
  bool completed = true;
  for (uint16_t c = 1; c <= component_count_; ++c) {
    if (selected_pair(c) == pairs_.size()) completed = false;
  }
  if (completed) {
    state_ = IceCheckListState::completed;
    return;
  }
  if (std::any_of(pairs_.begin(), pairs_.end(), active)) return;
  for (uint16_t c = 1; c <= component_count_; ++c) {
    bool any = false, valid = false;
    for (const auto& p : pairs_) {
      if (p.pruned || p.local.component != c) continue;
      any = true;
      valid = valid || p.valid;
    }
    if (!any || !valid) {
      state_ = IceCheckListState::failed;
      return;
    }
  }
}

void IceCheckList::unfreeze() {
  std::set<std::string> busy;
  for (const auto& p : pairs_) {
    if (!p.pruned && (p.state == IcePairState::waiting || p.state == IcePairState::in_progress)) {
      busy.insert(p.foundation());
    }
  }
  for (auto& p : pairs_) {
    if (!p.pruned && p.state == IcePairState::frozen && busy.insert(p.foundation()).second) {
      p.state = IcePairState::waiting;
    }
  }
}

std::optional<IceCheck> IceCheckList::next_check() {
  if (state_ != IceCheckListState::running) return std::nullopt;
  while (!queue_.empty()) {
    const IceCheck e = queue_.front();
    queue_.pop_front();
    if (e.pair >= pairs_.size() || pairs_[e.pair].pruned ||
        pairs_[e.pair].state == IcePairState::in_progress) {
      continue;
    }
    pairs_[e.pair].state = IcePairState::in_progress;
    return e;
  }
  auto waiting = [](const IceCandidatePair& p) {
    return !p.pruned && p.state == IcePairState::waiting;
  };
  if (std::none_of(pairs_.begin(), pairs_.end(), waiting)) unfreeze();
  size_t best = pairs_.size();
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (!waiting(pairs_[i])) continue;
    if (best == pairs_.size() || pairs_[i].priority > pairs_[best].priority ||
        (pairs_[i].priority == pairs_[best].priority &&
         pairs_[i].local.component < pairs_[best].local.component)) {
      best = i;
    }
  }
  if (best == pairs_.size()) return std::nullopt;
  pairs_[best].state = IcePairState::in_progress;
  return IceCheck{best, false};
}

bool IceCheckList::enqueue_triggered(size_t pair, bool use_candidate) {
  if (pair >= pairs_.size() || pairs_[pair].pruned || state_ != IceCheckListState::running ||
      (use_candidate && role_ != kIceRoleControlling)) {
    return false;
  }
  const bool queued = std::any_of(queue_.begin(), queue_.end(), [&](const IceCheck& e) {
    return e.pair == pair && e.use_candidate == use_candidate;
  });
  if (!queued) queue_.push_back({pair, use_candidate});
  if (pairs_[pair].state == IcePairState::in_progress) pairs_[pair].state = IcePairState::waiting;
  return true;
}

void IceCheckList::select(size_t pair) {
  IceCandidatePair& chosen = pairs_[pair];
  chosen.selected = true;
  chosen.nominate_on_success = false;
  const uint16_t component = chosen.local.component;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (i != pair && pairs_[i].local.component == component) pairs_[i].pruned = true;
  }
  std::erase_if(queue_, [&](const IceCheck& e) {
    return e.pair != pair && e.pair < pairs_.size() && pairs_[e.pair].local.component == component;
  });
}

bool IceCheckList::record_result(size_t pair, bool success, bool nominated) {
  if (pair >= pairs_.size() || pairs_[pair].pruned ||
      pairs_[pair].state != IcePairState::in_progress) {
    return false;
  }
  IceCandidatePair& p = pairs_[pair];
  if (success) {
    p.state = IcePairState::succeeded;
    p.valid = true;
    if (nominated || (role_ == kIceRoleControlled && p.nominate_on_success)) select(pair);
  } else {
    p.state = IcePairState::failed;
    p.nominate_on_success = false;
  }
  unfreeze();
  compute_state();
  return true;
}

bool IceCheckList::nominate(size_t pair) {
  if (role_ != kIceRoleControlling || pair >= pairs_.size() || !pairs_[pair].valid ||
      pairs_[pair].selected || selected_pair(pairs_[pair].local.component) != pairs_.size()) {
    return false;
  }
  return enqueue_triggered(pair, true);
}

bool IceCheckList::set_role(uint32_t new_role) {
  if (state_ != IceCheckListState::running || new_role == role_) return false;
  role_ = new_role;
  for (auto& p : pairs_) {
    p.priority = ice_pair_priority(p.local.priority, p.remote.priority, role_);
    if (role_ == kIceRoleControlling) p.nominate_on_success = false;
  }
  std::erase_if(queue_, [](const IceCheck& e) { return e.use_candidate; });
  return true;
}

bool IceCheckList::on_role_conflict(size_t pair, uint32_t new_role) {
  if (pair >= pairs_.size() || pairs_[pair].pruned ||
      pairs_[pair].state != IcePairState::in_progress || new_role == role_ || !set_role(new_role)) {
    return false;
  }
  pairs_[pair].state = IcePairState::waiting;
  std::erase_if(queue_, [&](const IceCheck& e) { return e.pair == pair && !e.use_candidate; });
  queue_.push_front({pair, false});
  return true;
}

int IceCheckList::apply_peer_check(size_t pair, bool use_candidate) {
  IceCandidatePair& p = pairs_[pair];
  if (use_candidate) p.nominate_on_success = true;
  if (p.state == IcePairState::succeeded) {
    if (use_candidate) {
      select(pair);
      compute_state();
    }
    return 0;
  }
  return enqueue_triggered(pair, false) ? 0 : kIceListRefused;
}

int IceCheckList::handle_incoming(const IncomingIceCheck& check) {
  if (check.component == 0 || check.local_port == 0 || check.source.port == 0 ||
      check.role_action == static_cast<int32_t>(RoleConflictAction::answer_487)) {
    return kIceListRefused;
  }
  if (check.role_action == static_cast<int32_t>(RoleConflictAction::switch_role) &&
      check.switched_to_role != role_ && !set_role(check.switched_to_role)) {
    return kIceListRefused;
  }
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const IceCandidatePair& p = pairs_[i];
    if (p.local.component != check.component || !on_port(p.local, check.local_port) || p.pruned ||
        !same_ice_address(p.remote.address, check.source)) {
      continue;
    }
    if (state_ == IceCheckListState::completed && p.selected && p.valid) return 0;
    if (state_ != IceCheckListState::running ||
        (check.use_candidate && role_ != kIceRoleControlled)) {
      return kIceListRefused;
    }
    return apply_peer_check(i, check.use_candidate != 0);
  }
  return add_peer_reflexive(check);
}

int IceCheckList::add_peer_reflexive(const IncomingIceCheck& check) {
  if (state_ != IceCheckListState::running || check.component == 0 ||
      check.component > component_count_ || check.local_port == 0 || check.source.port == 0 ||
      (check.source.family != 1 && check.source.family != 2) || check.priority == 0 ||
      check.priority >= 2147483648u || (check.use_candidate && role_ != kIceRoleControlled)) {
    return kIceListNoPeerReflexive;
  }
  const IceAgentCandidate* local = nullptr;
  for (const auto& p : pairs_) {
    const IceAgentCandidate& l = p.local;
    if (p.pruned || l.component != check.component || l.address.family != check.source.family ||
        (l.type != kIceCandidateHost && l.type != kIceCandidateRelayed) ||
        !on_port(l, check.local_port)) {
      continue;
    }
    if (local == nullptr || l.priority > local->priority) local = &l;
  }
  if (local == nullptr) return kIceListNoPeerReflexive;

  IceCandidatePair pair;
  pair.local = *local;
  std::string foundation;
  do {
    foundation = "prflx" + std::to_string(peer_reflexive_counter_++);
  } while (foundations_.count(foundation) != 0);
  foundations_.insert(foundation);
  pair.remote.foundation = foundation;
  pair.remote.component = check.component;
  pair.remote.type = kIceCandidatePeerReflexive;
  pair.remote.address = check.source;
  pair.remote.priority = check.priority;
  pair.priority = ice_pair_priority(pair.local.priority, pair.remote.priority, role_);
  pair.state = IcePairState::waiting;

  size_t at = 0;
  while (at < pairs_.size() && pairs_[at].priority >= pair.priority) ++at;
  insert_pair(at, std::move(pair));
  if (pairs_.size() > pair_limit_) {
    const bool was_new = at == pairs_.size() - 1;
    remove_pair(pairs_.size() - 1);
    if (was_new) {
      compute_state();
      return kIceListNoPeerReflexive;
    }
  }
  if (apply_peer_check(at, check.use_candidate != 0) != 0) {
    remove_pair(at);
    compute_state();
    return kIceListNoPeerReflexive;
  }
  compute_state();
  return 0;
}

void IceCheckList::insert_pair(size_t at, IceCandidatePair pair) {
  pairs_.insert(pairs_.begin() + static_cast<std::ptrdiff_t>(at), std::move(pair));
  for (auto& e : queue_) {
    if (e.pair >= at) ++e.pair;
  }
  if (pinned_ != SIZE_MAX && pinned_ >= at) ++pinned_;
}

void IceCheckList::remove_pair(size_t at) {
  pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(at));
  std::erase_if(queue_, [&](const IceCheck& e) { return e.pair == at; });
  for (auto& e : queue_) {
    if (e.pair > at) --e.pair;
  }
  if (pinned_ == at) {
    pinned_ = SIZE_MAX;
  } else if (pinned_ != SIZE_MAX && pinned_ > at) {
    --pinned_;
  }
}

size_t IceCheckList::selected_pair(uint16_t component) const {
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const auto& p = pairs_[i];
    if (p.local.component == component && p.selected && !p.pruned) return i;
  }
  return pairs_.size();
}

bool IceCheckList::renominate() {
  if (role_ != kIceRoleControlling || state_ != IceCheckListState::running || !queue_.empty() ||
      std::any_of(pairs_.begin(), pairs_.end(), active)) {
    return false;
  }
  bool any = false;
  for (uint16_t c = 1; c <= component_count_; ++c) {
    if (selected_pair(c) != pairs_.size()) continue;
    size_t succeeded = pairs_.size(), retry = pairs_.size();
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const auto& p = pairs_[i];
      if (p.pruned || !p.valid || p.local.component != c) continue;
      if (p.state == IcePairState::succeeded && succeeded == pairs_.size()) succeeded = i;
      if (retry == pairs_.size()) retry = i;
    }
    const size_t chosen = succeeded != pairs_.size() ? succeeded : retry;
    if (chosen != pairs_.size() && nominate(chosen)) any = true;
  }
  return any;
}

void IceCheckList::fail() {
  if (state_ == IceCheckListState::running) state_ = IceCheckListState::failed;
}

}  // namespace quillon::media
