#include "sip/calls/local_conference.h"

#include <algorithm>
#include <cstdio>

#include "sip/calls/call_support.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxGroup = 6;

void append_unique(std::vector<std::string>& out, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
}

}  // namespace

bool ConferenceGroup::contains(const std::string& call_id) const {
  return std::find(call_ids.begin(), call_ids.end(), call_id) != call_ids.end();
}

std::shared_ptr<SharedLocalConference> make_shared_local_conference(ConferenceCallback on_participants,
                                                                    SharedLocalConference::Mixer mixer) {
  return std::make_shared<SharedLocalConference>(std::move(mixer), std::move(on_participants));
}

void SharedLocalConference::update_session(const CallRuntimes& owner,
                                           const std::vector<ConferenceParticipant>& entries) {
  std::lock_guard guard(lock);
  std::erase_if(participants, [&](const auto& p) { return p.second.owner == &owner; });
  for (const ConferenceParticipant& e : entries) {
    ConferenceParticipant& p = participants[e.call_id];
    p = e;
    p.owner = &owner;
  }
  prune_groups();
  remix();
}

void SharedLocalConference::detach_session(const CallRuntimes& owner) {
  std::lock_guard guard(lock);
  std::erase_if(participants, [&](const auto& p) { return p.second.owner == &owner; });
  std::erase_if(refused_, [&](const std::string& id) { return participants.count(id) == 0; });
  prune_groups();
  remix();
}

void SharedLocalConference::stop_mixer() {
  if (mixer_members.empty()) return;
  if (mixer) (void)mixer({});
  mixer_members.clear();
}

std::vector<std::string> SharedLocalConference::group_of(const std::string& call_id) const {
  for (const ConferenceGroup& g : groups) {
    if (g.contains(call_id)) return g.call_ids;
  }
  return {call_id};
}

bool SharedLocalConference::is_connected(const std::string& call_id) const {
  const auto found = participants.find(call_id);
  return found != participants.end() && found->second.connected;
}

bool SharedLocalConference::blocks_mixing(const std::string& call_id) const {
  return std::any_of(pending.begin(), pending.end(), [&](const CallCommand& c) {
    return c.call_id == call_id && (c.type == 3 || c.type == 5);
  });
}

void SharedLocalConference::queue_command(CallCommand command) {
  command.from_conference = true;
  if (command.type == 5) {
    std::erase_if(pending, [&](const CallCommand& c) { return c.type == 5 && c.call_id == command.call_id; });
    const auto found = participants.find(command.call_id);
    if (found != participants.end()) found->second.resumed = false;
  }
  pending.push_back(std::move(command));
}

void SharedLocalConference::prune_groups() {
  for (size_t i = 0; i < groups.size();) {
    ConferenceGroup& g = groups[i];
    std::vector<std::string> kept;
    for (const std::string& id : g.call_ids) {
      if (participants.count(id) != 0) kept.push_back(id);
    }
    if (kept.size() != g.call_ids.size()) {
      stop_mixer();
      if (g.active) {
        tell(g.call_ids, false);
        if (kept.size() >= 2) tell(kept, true);
      }
      g.call_ids = std::move(kept);
    }
    if (g.call_ids.size() < 2) {
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  std::erase_if(pending, [&](const CallCommand& c) { return participants.count(c.call_id) == 0; });
}

void SharedLocalConference::remix() {
  ConferenceGroup* chosen = nullptr;
  std::vector<int32_t> wanted;
  for (ConferenceGroup& g : groups) {
    if (g.held) continue;
    const bool ready = std::all_of(g.call_ids.begin(), g.call_ids.end(), [&](const std::string& id) {
      const auto p = participants.find(id);
      return p != participants.end() && p->second.connected && p->second.resumed && p->second.media_id > 0 &&
             !blocks_mixing(id);
    });
    if (!ready) continue;
    chosen = &g;
    for (const std::string& id : g.call_ids) wanted.push_back(participants.at(id).media_id);
    break;
  }
  if (wanted != mixer_members) {
    if (!mixer || !mixer(wanted)) {
      // Refused: nothing stays mixed and the group goes, so that no later
      // command or merge acts on a conference the engine shows as ended.
      stop_mixer();
      mixer_members.clear();
      if (chosen != nullptr) {
        std::fprintf(stderr, "QV_CONFERENCE local_mixer_failed calls=%zu\n", chosen->call_ids.size());
        tell(chosen->call_ids, false);
        append_unique(refused_, chosen->call_ids);
        groups.erase(groups.begin() + (chosen - groups.data()));
      }
      return;
    }
    mixer_members = std::move(wanted);
  }
  if (chosen != nullptr && !chosen->active) {
    chosen->active = true;
    std::fprintf(stderr, "QV_CONFERENCE local_mixer_started calls=%zu\n", chosen->call_ids.size());
    tell(chosen->call_ids, true);
  }
}

bool SharedLocalConference::merge(const std::string& a, const std::string& b) {
  std::lock_guard guard(lock);
  if (a == b || !is_connected(a) || !is_connected(b)) return false;
  std::vector<std::string> joined = group_of(a);
  append_unique(joined, group_of(b));
  if (joined.size() > kMaxGroup) return false;
  if (!std::all_of(joined.begin(), joined.end(), [&](const std::string& id) { return is_connected(id); })) {
    return false;
  }
  stop_mixer();
  std::erase_if(groups, [&](const ConferenceGroup& g) {
    if (!g.contains(a) && !g.contains(b)) return false;
    if (g.active) tell(g.call_ids, false);
    return true;
  });
  groups.push_back(ConferenceGroup{joined, false, false});
  for (const std::string& id : joined) {
    CallCommand resume;
    resume.type = 5;
    resume.call_id = id;
    resume.value = 0;
    queue_command(std::move(resume));
  }
  return true;
}

bool SharedLocalConference::route_command(const CallCommand& command) {
  std::lock_guard guard(lock);
  auto group = std::find_if(groups.begin(), groups.end(),
                            [&](const ConferenceGroup& g) { return g.contains(command.call_id); });
  if (group == groups.end()) return false;
  const std::vector<std::string> ids = group->call_ids;
  auto each = [&](const CallCommand& model) {
    for (const std::string& id : ids) {
      CallCommand copy = model;
      copy.call_id = id;
      queue_command(std::move(copy));
    }
  };
  switch (command.type) {
    case 3:
      stop_mixer();
      if (group->active) tell(ids, false);
      if (command.value == 1) {
        std::erase(group->call_ids, command.call_id);
        if (group->call_ids.size() < 2) {
          groups.erase(group);
        } else if (group->active) {
          tell(group->call_ids, true);
        }
        queue_command(command);
        remix();
        return true;
      }
      groups.erase(group);
      each(command);
      return true;
    case 4:
      each(command);
      return true;
    case 5:
      group->held = command.value != 0;
      stop_mixer();
      each(command);
      return true;
    case 13: {
      stop_mixer();
      std::vector<std::string> remaining = ids;
      std::erase(remaining, command.call_id);
      if (group->active) tell(ids, false);
      groups.erase(group);
      if (remaining.size() >= 2) {
        groups.push_back(ConferenceGroup{remaining, true, true});
        tell(remaining, true);
      }
      for (const std::string& id : ids) {
        CallCommand hold;
        hold.type = 5;
        hold.call_id = id;
        hold.value = id == command.call_id ? 0 : 1;
        queue_command(std::move(hold));
      }
      return true;
    }
    default:
      return false;
  }
}

bool SharedLocalConference::take_command_for(const CallRuntimes& owner, CallCommand& out) {
  std::lock_guard guard(lock);
  for (auto it = pending.begin(); it != pending.end();) {
    const auto p = participants.find(it->call_id);
    if (p == participants.end()) {
      it = pending.erase(it);
      continue;
    }
    if (p->second.owner != &owner) {
      ++it;
      continue;
    }
    out = std::move(*it);
    pending.erase(it);
    return true;
  }
  return false;
}

bool SharedLocalConference::group_is_mixing(const std::string& call_id) {
  std::lock_guard guard(lock);
  for (const ConferenceGroup& g : groups) {
    if (!g.contains(call_id)) continue;
    if (!g.active || g.held) return false;
    return std::all_of(g.call_ids.begin(), g.call_ids.end(), [&](const std::string& id) {
      const auto p = participants.find(id);
      return p != participants.end() && p->second.connected && p->second.resumed && !blocks_mixing(id) &&
             std::find(mixer_members.begin(), mixer_members.end(), p->second.media_id) != mixer_members.end();
    });
  }
  return false;
}

std::vector<std::string> SharedLocalConference::active_group_of(const std::string& call_id) {
  std::lock_guard guard(lock);
  for (const ConferenceGroup& g : groups) {
    if (g.active && g.contains(call_id)) return g.call_ids;
  }
  return {};
}

std::vector<std::string> SharedLocalConference::take_refused(const CallRuntimes& owner) {
  std::lock_guard guard(lock);
  std::vector<std::string> out;
  std::erase_if(refused_, [&](const std::string& id) {
    const auto p = participants.find(id);
    if (p == participants.end()) return true;
    if (p->second.owner != &owner) return false;
    out.push_back(id);
    return true;
  });
  return out;
}

namespace {

// Up, not ending, not held and with nothing about to change its media.
bool ready_to_mix(const CallRuntime& call) {
  return call.established && !call.bye_request && !call.held && !call.reinvite_pending && !call.pending_request &&
         !call.queued_hold && !call.incoming_video_request && call.media != nullptr;
}

bool in_session_list(const CallRuntime& call) {
  return !call.hosted_join_dialog && !call.hosted_merge_pending;
}

void tell_session(const CallRuntimes& calls, const std::vector<std::string>& ids, bool active) {
  if (calls.on_conference) calls.on_conference(ids, active, false);
}

void share_with_conference(CallRuntimes& calls, const CallStateCallback& on_call_state) {
  std::vector<ConferenceParticipant> entries;
  for (const auto& e : calls.entries) {
    if (!e || e->call_id.empty() || e->hosted_join_dialog) continue;
    ConferenceParticipant p;
    p.call_id = e->call_id;
    p.media_id = static_cast<int32_t>(e->media_id);
    p.connected = e->established && !e->bye_request;
    p.resumed = p.connected && ready_to_mix(*e);
    entries.push_back(std::move(p));
  }
  calls.conference->update_session(calls, entries);
  for (const auto& e : calls.entries) {
    if (!e || e->call_id.empty() || e->hosted_join_dialog) continue;
    e->conference_call_ids = calls.conference->active_group_of(e->call_id);
    e->conference_active = !e->conference_call_ids.empty();
  }
  for (const std::string& id : calls.conference->take_refused(calls)) {
    if (const CallRuntime* call = calls.find(id)) {
      report(on_call_state, held_state(*call), 0, id, "Local conference audio could not be started");
    }
  }
}

// Lists that name calls gone from the session shrink; below two calls the
// conference ends.
void drop_ended_members(CallRuntimes& calls, const SharedLocalConference::Mixer& mixer) {
  for (const auto& e : calls.entries) {
    if (!e || !in_session_list(*e) || e->conference_call_ids.empty()) continue;
    const std::vector<std::string> old = e->conference_call_ids;
    std::vector<std::string> remaining;
    for (const std::string& id : old) {
      if (calls.find(id) != nullptr) remaining.push_back(id);
    }
    if (remaining.size() == old.size()) continue;
    if (mixer) (void)mixer({});
    const bool stays = e->conference_active && remaining.size() >= 2;
    for (const std::string& id : remaining) {
      CallRuntime* member = calls.find(id);
      member->conference_active = stays;
      member->conference_mixing = false;
      member->conference_call_ids = remaining.size() >= 2 ? remaining : std::vector<std::string>();
    }
    tell_session(calls, old, false);
    if (stays) tell_session(calls, remaining, true);
  }
}

void mix_session_lists(CallRuntimes& calls, const SharedLocalConference::Mixer& mixer,
                       const CallStateCallback& on_call_state) {
  drop_ended_members(calls, mixer);
  for (const auto& e : calls.entries) {
    if (!e || !in_session_list(*e) || (e->conference_active && e->conference_mixing)) continue;
    const std::vector<std::string> ids = e->conference_call_ids;
    // The list's first call starts the mix for all of them.
    if (ids.size() < 2 || ids.front() != e->call_id) continue;
    std::vector<CallRuntime*> members;
    std::vector<int32_t> media_ids;
    for (const std::string& id : ids) {
      CallRuntime* member = calls.find(id);
      if (member == nullptr || !ready_to_mix(*member)) break;
      members.push_back(member);
      media_ids.push_back(static_cast<int32_t>(member->media_id));
    }
    if (members.size() != ids.size()) continue;
    if (mixer && mixer(media_ids)) {
      for (CallRuntime* member : members) {
        member->conference_active = true;
        member->conference_mixing = true;
      }
      tell_session(calls, ids, true);
      for (const std::string& id : ids) report(on_call_state, 3, 200, id, "Conference active");
      std::fprintf(stderr, "QV_CONFERENCE local_mixer_started calls=%zu\n", ids.size());
      continue;
    }
    if (mixer) (void)mixer({});
    for (CallRuntime* member : members) {
      member->conference_call_ids.clear();
      member->conference_active = false;
      member->conference_mixing = false;
    }
    tell_session(calls, ids, false);
    for (const std::string& id : ids) report(on_call_state, 3, 0, id, "Local conference audio could not be started");
    return;
  }
}

}  // namespace

bool in_session_conference(const CallRuntime& call) {
  return call.conference_active && !call.conference_call_ids.empty();
}

bool merge_session_lists(CallRuntime& a, CallRuntime& b, CallRuntimes& calls) {
  std::vector<std::string> joined;
  for (const CallRuntime* c : {&a, &b}) {
    append_unique(joined, c->conference_call_ids.empty() ? std::vector<std::string>{c->call_id}
                                                         : c->conference_call_ids);
  }
  if (joined.size() > kMaxGroup) return false;
  for (const std::string& id : joined) {
    CallRuntime* member = calls.find(id);
    if (member == nullptr) continue;
    member->conference_call_ids = joined;
    member->conference_mixing = false;
    member->queued_hold = false;
    member->queued_hold_at = SteadyClock::time_point{};
  }
  return true;
}

void split_session_list(CallRuntime& call, CallRuntimes& calls, const SharedLocalConference::Mixer& mixer) {
  const std::vector<std::string> old = call.conference_call_ids;
  std::vector<std::string> remaining = old;
  std::erase(remaining, call.call_id);
  if (mixer) (void)mixer({});
  const bool group_stays = remaining.size() >= 2;
  for (const std::string& id : old) {
    CallRuntime* member = calls.find(id);
    if (member == nullptr) continue;
    const bool stays = member != &call && group_stays;
    member->conference_active = stays;
    member->conference_call_ids = stays ? remaining : std::vector<std::string>();
    member->conference_mixing = false;
    member->queued_hold = member != &call;
    member->queued_hold_at = SteadyClock::time_point{};
  }
  tell_session(calls, old, false);
  if (group_stays) tell_session(calls, remaining, true);
}

void start_local_mixer(CallRuntimes& calls, const SharedLocalConference::Mixer& session_mixer,
                       const CallStateCallback& on_call_state) {
  if (calls.conference) {
    share_with_conference(calls, on_call_state);
  } else {
    mix_session_lists(calls, session_mixer, on_call_state);
  }
}

}  // namespace quillon::sip
