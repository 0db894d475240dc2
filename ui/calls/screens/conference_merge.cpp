/*
 * Decides which calls can join in a local conference and words the notice when a merge fails.
 * Merging compares calls by their ids and their legs, so a single call and an existing conference
 * go through the same test. The candidate list is that test applied to each other call, and the
 * notice turns the ids that did not join into names.
 */
#include "ui/calls/screens/conference_merge.h"

#include <algorithm>
#include <set>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

bool connected_or_held(const CallSession& c) { return c.phase == CallPhase::kConnected || c.phase == CallPhase::kHeld; }

// The call's own id counts along with its legs, so a conference and one of its own legs overlap.
std::set<std::string> id_set(const CallSession& c) {
  std::set<std::string> ids(c.conferenceCallIds.begin(), c.conferenceCallIds.end());
  ids.insert(c.callId);
  return ids;
}

}  // namespace

std::vector<std::string> conference_leg_ids(const CallSession& call) {
  if (call.conference) return call.conferenceCallIds;
  return {call.callId};
}

bool can_merge_sessions(const CallSession& a, const CallSession& b) {
  for (const CallSession* c : {&a, &b}) {
    if (c->parked || c->mergeState == ConferenceMergeState::kPending || c->hostedConference) return false;
    if (!connected_or_held(*c)) return false;
  }
  const auto ids_a = id_set(a);
  for (const auto& id : id_set(b)) {
    if (ids_a.count(id)) return false;
  }
  // Only legs count towards the limit, not a conference's own id: conferences of four and two legs
  // make six and pass, four and three do not.
  std::set<std::string> legs;
  for (const CallSession* c : {&a, &b}) {
    for (const auto& id : conference_leg_ids(*c)) legs.insert(id);
  }
  return legs.size() <= kLocalConferenceCalls;
}

std::vector<CallSession> merge_candidates(const CallSession& anchor, const std::vector<CallSession>& sessions) {
  std::vector<CallSession> out;
  for (const auto& c : sessions) {
    if (c.callId != anchor.callId && can_merge_sessions(anchor, c)) out.push_back(c);
  }
  return out;
}

std::string merge_failure_message(const CallSession& call, const std::vector<CallSession>& calls) {
  if (call.mergeState != ConferenceMergeState::kPartial) return ui::tr("Unable to merge calls.");
  std::vector<std::string> names;
  for (const auto& c : calls) {
    // Names come only from calls in the list; a missing id that isn't listed adds none.
    if (std::find(call.mergeMissingCallIds.begin(), call.mergeMissingCallIds.end(), c.callId) ==
        call.mergeMissingCallIds.end()) {
      continue;
    }
    const std::string name = c.remote.displayName.empty() ? c.remote.number : c.remote.displayName;
    // Two missing calls both named "Ann" are listed once.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (names.empty()) return ui::tr("Conference active; some participants could not join.");
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return ui::tr("Conference active; could not add: {arg0}", {{"arg0", joined}});
}

}  // namespace quillon::ui
