#pragma once

// The engine's one local conference: calls of any session merged into
// groups, the one group whose audio the media engine mixes, and the commands
// the conference hands back to the sessions that own the calls. Shared by
// every session's worker thread; one lock serialises them, and both
// callbacks run under it (they must not call back in).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip/calls/session_types.h"

namespace quillon::sip {

struct ConferenceParticipant {
  const CallRuntimes* owner = nullptr;  // not owned
  std::string call_id;
  int32_t media_id = 0;
  bool connected = false;  // established, no hang-up pending
  bool resumed = false;    // could be mixed now
};

struct ConferenceGroup {
  std::vector<std::string> call_ids;
  bool active = false;  // mixed, and the engine was told so
  bool held = false;
  bool contains(const std::string& call_id) const;
};

class SharedLocalConference {
 public:
  // Sets the mixed audio sessions (an empty list clears the mix).
  using Mixer = std::function<bool(const std::vector<int32_t>& media_ids)>;

  SharedLocalConference(Mixer mixer, ConferenceCallback on_participants)
      : mixer(std::move(mixer)), on_participants(std::move(on_participants)) {}

  // Replaces the participants owned by `owner`, then prunes and remixes.
  void update_session(const CallRuntimes& owner, const std::vector<ConferenceParticipant>& entries);
  // Removes every participant owned by `owner`, then prunes and remixes.
  void detach_session(const CallRuntimes& owner);
  bool merge(const std::string& a, const std::string& b);
  // Takes a command over for the call's whole group; false when the call is
  // in no group or the type is not the conference's.
  bool route_command(const CallCommand& command);
  // The next queued command for one of `owner`'s calls.
  bool take_command_for(const CallRuntimes& owner, CallCommand& out);
  // The call's group is active, not held, and every member is mixed.
  bool group_is_mixing(const std::string& call_id);
  // The first active group listing the call; empty when none.
  std::vector<std::string> active_group_of(const std::string& call_id);
  // Calls of `owner` whose group the mixer refused since the last call.
  std::vector<std::string> take_refused(const CallRuntimes& owner);

  // With the lock held.
  void queue_command(CallCommand command);
  void stop_mixer();
  std::vector<std::string> group_of(const std::string& call_id) const;
  bool is_connected(const std::string& call_id) const;
  void prune_groups();
  void remix();

  std::mutex lock;
  std::map<std::string, ConferenceParticipant> participants;
  std::vector<ConferenceGroup> groups;
  std::deque<CallCommand> pending;
  std::vector<int32_t> mixer_members;
  Mixer mixer;
  ConferenceCallback on_participants;

 private:
  void tell(const std::vector<std::string>& ids, bool active) {
    if (on_participants) on_participants(ids, active, false);
  }
  bool blocks_mixing(const std::string& call_id) const;
  std::vector<std::string> refused_;
};

// The conference with a given mixer (tests and the benchmark pass a fake).
std::shared_ptr<SharedLocalConference> make_shared_local_conference(ConferenceCallback on_participants,
                                                                    SharedLocalConference::Mixer mixer);

// A session's turn. With the shared conference: hands its calls to the
// conference and takes back which of them are in the active group; calls
// whose group the mixer refused are told so. Without it: keeps each call's
// own conference list and mixes a list with `session_mixer` once every
// listed call can be mixed.
void start_local_mixer(CallRuntimes& calls, const SharedLocalConference::Mixer& session_mixer,
                       const CallStateCallback& on_call_state);

// A conference a session keeps itself, without the shared conference: each
// member lists every member in its conference_call_ids. True when the call
// is in one (mixed or held).
bool in_session_conference(const CallRuntime& call);
// Joins the calls' conferences (or the calls themselves) into one list that
// every member takes, each member queued to resume so that the list mixes;
// false, changing nothing, when that would exceed six calls.
bool merge_session_lists(CallRuntime& a, CallRuntime& b, CallRuntimes& calls);
// Takes the call out of its conference and stops the mix with `mixer`: the
// others stay a conference, queued to hold, when at least two remain; the
// call is queued to resume.
void split_session_list(CallRuntime& call, CallRuntimes& calls, const SharedLocalConference::Mixer& mixer);

}  // namespace quillon::sip
