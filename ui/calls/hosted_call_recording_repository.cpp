/*
 * Keeps the last recording state the PBX reported for each listed call and sends requests to start
 * or stop recording. refresh() notes the listed calls, then reads the profiles, groups the calls
 * by owning profile and asks for the status of one group after another; accept() stores the
 * answers. setIfHosted() queues changes, which run singly, wait for a fetch in flight and hold
 * back new ones. generation_ rises whenever the listed calls change, and replies that belong to an
 * older generation are not stored.
 */
#include "ui/calls/hosted_call_recording_repository.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace quillon::ui {
namespace {

using nlohmann::json;

AppError state_error(const char* message) { return AppError::of(AppError::Kind::kOther, message); }

// Tells false apart from no answer: a missing key, a value such as 1 or "true", or an entry that
// is no object gives nullopt. The contains() test must come first, because indexing a const json
// with an absent key is undefined.
std::optional<bool> flag_in(const json& entry, const char* key) {
  if (!entry.is_object() || !entry.contains(key) || !entry[key].is_boolean()) return std::nullopt;
  return entry[key].get<bool>();
}

bool is_true(const json& entry, const char* key) { return flag_in(entry, key).value_or(false); }

// Missing and non-string values come back as an empty string, the same as a value that is present
// but empty.
std::string text_in(const json& entry, const char* key) {
  if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string()) return {};
  return entry[key].get<std::string>();
}

HostedProfile api_profile(const HostedProfileSummary& p) { return {p.active, p.extension_id, p.api_url}; }

// The clock starts at the first call and is shared by all repositories, so only differences
// between readings mean anything.
int64_t steady_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

// The client and trace channel are kept as references and must outlive the repository.
HostedCallRecordingRepository::HostedCallRecordingRepository(HostedApiClient& client, HostedRecordingProfiles profiles,
                                                             uikit::UiChannel& trace, Options options, QObject* parent)
    : QObject(parent), client_(client), profiles_(std::move(profiles)), trace_(trace), options_(std::move(options)) {}

int64_t HostedCallRecordingRepository::now() const { return options_.now ? options_.now() : steady_ms(); }

// The pointer leads into states_ and dangles once the call's entry is erased, for example by
// retainCalls().
const HostedRecordingState* HostedCallRecordingRepository::stored(const std::string& call_id) const {
  const auto it = states_.find(call_id);
  return it == states_.end() ? nullptr : &it->second;
}

std::optional<bool> HostedCallRecordingRepository::state(const std::string& call_id) const {
  const auto* s = stored(call_id);
  return s ? s->recording : std::nullopt;
}

// A call that is not tracked counts as known, since no hosted profile has been tied to it. For a
// tracked one, "not recording" is enough, but "recording" also needs an ownership other than
// "unknown"; an empty ownership passes.
bool HostedCallRecordingRepository::known(const std::string& call_id) const {
  if (!tracked_.count(call_id)) return true;
  const auto* s = stored(call_id);
  if (!s || !s->recording) return false;
  return !*s->recording || s->ownership != "unknown";
}

bool HostedCallRecordingRepository::canChange(const std::string& call_id) const {
  if (!tracked_.count(call_id)) return true;
  const auto* s = stored(call_id);
  if (!s) return false;
  // An unknown recording state is judged by canStart, which set_unknown() leaves false.
  return s->recording.value_or(false) ? s->canStop : s->canStart;
}

void HostedCallRecordingRepository::retainCalls(const std::set<std::string>& call_ids) {
  // Compared before current_ is replaced. An unchanged set must not raise the generation, or each
  // poll would discard the reply of the fetch still under way.
  if (call_ids != current_) {
    ++generation_;
    last_fetch_.reset();
  }
  current_ = call_ids;
  std::erase_if(states_, [&](const auto& e) { return !current_.count(e.first); });
  std::erase_if(tracked_, [&](const auto& e) { return !current_.count(e.first); });
}

// Covers the fields that decide where a request goes and for whom. Two summaries that differ only
// in, say, the active flag count as the same profile.
std::string HostedCallRecordingRepository::identity(const HostedProfileSummary& p) {
  return std::to_string(p.id) + "|" + std::to_string(p.sip_profile_id) + "|" + p.extension_id + "|" + p.api_url;
}

// Returns each match rather than the first, because callers treat none, one and several
// differently.
std::vector<HostedProfileSummary> HostedCallRecordingRepository::matching(const std::vector<HostedProfileSummary>& all,
                                                                          const CallSession& c) const {
  std::vector<HostedProfileSummary> out;
  for (const auto& p : all) {
    if (p.sip_profile_id == c.profileId) out.push_back(p);
  }
  return out;
}

void HostedCallRecordingRepository::refresh(const std::vector<CallSession>& calls) {
  std::set<std::string> ids;
  std::vector<std::string> keys;
  for (const auto& c : calls) {
    ids.insert(c.callId);
    // The account and profile are part of the key, so a call that keeps its id but moves to
    // another profile still counts as a change, which retainCalls() cannot see.
    keys.push_back(c.callId + "|" + std::to_string(c.accountId) + "|" + std::to_string(c.profileId));
  }
  retainCalls(ids);
  // Sorted so that the same calls listed in another order give the same key.
  std::sort(keys.begin(), keys.end());
  std::string key;
  for (const auto& k : keys) key += (key.empty() ? "" : "\n") + k;
  if (key != calls_key_) {
    calls_key_ = key;
    ++generation_;
    last_fetch_.reset();
  }
  // A fetch made outdated by the lines above still blocks a new one here. As last_fetch_ is then
  // empty, the first refresh after it ends fetches without waiting for the gap.
  if (calls.empty() || in_flight_ || change_running_ || !changes_.empty()) return;
  // With the default gap of 2000 ms and a fetch begun at 5000, a refresh at 6999 is skipped and
  // one at 7000 goes ahead. The gap counts from the start of a fetch, not from its reply.
  if (last_fetch_ && now() - *last_fetch_ < options_.fetch_gap.count()) return;
  last_fetch_ = now();
  const uint64_t generation = generation_;
  start_fetch([this, calls, generation](std::function<void()> finished) { fetch(calls, generation, finished); });
}

// The work receives a callback that it must run on every path; until then in_flight_ stays set,
// which blocks refreshes and holds queued changes.
void HostedCallRecordingRepository::start_fetch(std::function<void(std::function<void()>)> work) {
  auto mine = std::make_shared<Fetch>();
  // Set before the work starts, since the work may finish before it returns.
  in_flight_ = mine;
  work([this, guard = QPointer(this), mine] {
    if (!guard) return;
    // Cleared before the waiters run, so that a waiter can begin a fetch of its own.
    if (in_flight_ == mine) in_flight_.reset();
    for (auto& w : mine->waiters) w();
  });
}

// With nothing in flight, the callback runs at once, inside this call.
void HostedCallRecordingRepository::after_fetch(std::function<void()> then) {
  if (!in_flight_) return then();
  in_flight_->waiters.push_back(std::move(then));
}

// The reset also clears epoch and revision, so the next report is accepted whatever its revision.
void HostedCallRecordingRepository::set_unknown(const std::string& call_id) { states_[call_id] = HostedRecordingState{}; }

void HostedCallRecordingRepository::fetch(std::vector<CallSession> calls, uint64_t generation,
                                          std::function<void()> finished) {
  profiles_.read([this, guard = QPointer(this), calls, generation,
                  finished](Result<std::vector<HostedProfileSummary>> profiles) {
    if (!guard) return;
    // An outdated fetch stores nothing but still reports that it is finished, or in_flight_ would
    // never clear.
    if (generation != generation_) return finished();
    if (!profiles.ok()) {
      // Without profiles no tracked call can be asked about, so old states are dropped rather than
      // shown as current.
      for (const auto& [id, p] : tracked_) set_unknown(id);
      return finished();
    }
    auto groups = std::make_shared<std::vector<std::pair<HostedProfileSummary, std::vector<std::string>>>>();
    for (const auto& c : calls) {
      if (c.observer) {
        states_.erase(c.callId);
        tracked_.erase(c.callId);
        continue;
      }
      const auto matches = matching(profiles.value(), c);
      // With no owner or several, there is no single PBX account to ask. An entry already in
      // tracked_ stays, so known() then answers false for that call instead of treating it as not
      // hosted.
      if (matches.size() != 1) {
        set_unknown(c.callId);
        continue;
      }
      const auto earlier = tracked_.find(c.callId);
      // A state reported under another profile says nothing about this one, so a new or changed
      // owner starts as unknown.
      if (earlier == tracked_.end() || identity(earlier->second) != identity(matches[0])) set_unknown(c.callId);
      tracked_[c.callId] = matches[0];
      // One request serves all calls of a profile: calls a and b on one profile and c on another
      // make two groups, [a, b] and [c].
      auto group = std::find_if(groups->begin(), groups->end(),
                                [&](const auto& g) { return identity(g.first) == identity(matches[0]); });
      if (group == groups->end()) group = groups->insert(groups->end(), {matches[0], {}});
      group->second.push_back(c.callId);
    }
    fetch_groups(groups, 0, generation, finished);
  });
}

// Sends the request for one group and calls itself for the next from the reply, so requests never
// overlap. A failed group only makes its own calls unknown; the remaining groups are still asked.
void HostedCallRecordingRepository::fetch_groups(
    std::shared_ptr<std::vector<std::pair<HostedProfileSummary, std::vector<std::string>>>> groups, size_t index,
    uint64_t generation, std::function<void()> finished) {
  if (index >= groups->size()) return finished();
  const auto& [profile, ids] = (*groups)[index];
  client_.postForProfile(api_profile(profile), "/call-record/status", json{{"callIds", ids}},
                         [this, guard = QPointer(this), groups, index, generation, finished](JsonResult reply) {
                           if (!guard) return;
                           if (generation != generation_) return finished();
                           const auto& ids = (*groups)[index].second;
                           const bool good = reply.ok() && reply.value().is_object() && is_true(reply.value(), "ok") &&
                                             reply.value().contains("calls") && reply.value()["calls"].is_array();
                           for (const auto& id : ids) {
                             if (!good) {
                               set_unknown(id);
                               continue;
                             }
                             json entry = json::object();
                             // Exactly one entry must name the call. With none or with duplicates
                             // an empty object goes to accept(), which stores an unknown state.
                             int found = 0;
                             for (const auto& e : reply.value()["calls"]) {
                               if (text_in(e, "callId") == id && e.is_object()) {
                                 ++found;
                                 entry = e;
                               }
                             }
                             accept(id, found == 1 ? entry : json::object());
                           }
                           fetch_groups(groups, index + 1, generation, finished);
                         });
}

void HostedCallRecordingRepository::accept(const std::string& call_id, const json& entry) {
  const std::string epoch = text_in(entry, "epoch");
  // A missing or non-integer revision counts as 0.
  const int64_t revision =
      entry.is_object() && entry.contains("revision") && entry["revision"].is_number_integer() ? entry["revision"].get<int64_t>() : 0;
  const auto* before = stored(call_id);
  // Copied now because `before` points at the entry that is overwritten below.
  const std::optional<bool> earlier = before ? before->recording : std::nullopt;
  // Revisions are compared only within one epoch. With "e1" at revision 7 stored, revision 6 of
  // "e1" is ignored, 7 is stored again, and revision 1 of "e2" is accepted. A report without a
  // boolean recording flag is never ignored as old.
  if (before && !epoch.empty() && epoch == before->epoch && flag_in(entry, "recording") && revision < before->revision) {
    return;  // an older report of the same recording session
  }
  HostedRecordingState next;
  next.recording = flag_in(entry, "recording");
  next.canStart = is_true(entry, "canStart");
  next.canStop = is_true(entry, "canStop");
  next.epoch = epoch;
  next.revision = revision;
  next.ownership = text_in(entry, "ownership");
  states_[call_id] = next;
  if (next.recording != earlier) traceRecording(trace_, "state_observed", call_id, next.recording);
}

// The result is false when the call has no hosted profile, true when the request went through, and
// an error otherwise.
void HostedCallRecordingRepository::setIfHosted(const CallSession& call, bool recording,
                                                std::function<void(Result<bool>)> done) {
  // Each change runs after every earlier one has finished, whatever its outcome.
  changes_.push_back([this, call, recording, done] {
    change(call, recording, [this, guard = QPointer(this), done](Result<bool> r) {
      // The caller is told while change_running_ is still set, so a change it requests from here
      // is queued, not started. It may also destroy the repository, hence the guard check after
      // it.
      done(std::move(r));
      if (!guard) return;
      change_running_ = false;
      run_next_change();
    });
  });
  run_next_change();
}

void HostedCallRecordingRepository::run_next_change() {
  if (change_running_ || changes_.empty()) return;
  change_running_ = true;
  // Taken off the queue before it runs, because a change that finishes at once re-enters this
  // method.
  auto next = std::move(changes_.front());
  changes_.pop_front();
  next();
}

void HostedCallRecordingRepository::change(CallSession call, bool recording, std::function<void(Result<bool>)> done) {
  // Waiting for the fetch in flight keeps an earlier status reply from being stored over the
  // result of this change.
  after_fetch([this, guard = QPointer(this), call, recording, done] {
    if (!guard) return;
    if (!current_.count(call.callId)) return done(state_error("The call is no longer available."));
    const uint64_t generation = generation_;
    // Drops cached profiles so that the change is sent with current ones.
    if (profiles_.invalidate) profiles_.invalidate();
    profiles_.read([this, guard, call, recording, done, generation](Result<std::vector<HostedProfileSummary>> profiles) {
      if (!guard) return;
      if (generation != generation_ || !current_.count(call.callId)) {
        return done(state_error("The call changed before recording could be updated."));
      }
      if (!profiles.ok()) return done(profiles.error());
      const auto matches = matching(profiles.value(), call);
      // False is only given to a call never tied to a hosted profile. If the call was tracked and
      // its profile has gone, the next line reports an error instead.
      if (matches.empty() && !tracked_.count(call.callId)) return done(false);
      if (matches.size() != 1 || call.observer) return done(state_error("Recording is unavailable for this call."));
      tracked_[call.callId] = matches[0];
      start_fetch([this, call, recording, profile = matches[0], generation, done](std::function<void()> finished) {
        // The fetch is closed before the caller hears the result, so in_flight_ no longer holds
        // this request when `done` runs.
        request(call, recording, profile, generation, [finished, done](Result<bool> r) {
          finished();
          done(std::move(r));
        });
      });
    });
  });
}

void HostedCallRecordingRepository::request(CallSession call, bool recording, HostedProfileSummary profile,
                                            uint64_t generation, std::function<void(Result<bool>)> done) {
  const std::string id = call.callId;
  traceRecording(trace_, "request_sent", id, recording);
  client_.postForProfile(
      api_profile(profile), "/call-record", json{{"callId", id}, {"action", recording ? "start" : "stop"}},
      [this, guard = QPointer(this), id, recording, generation, done](JsonResult reply) {
        if (!guard) return;
        // Whatever the reply says, the next refresh may read the status without waiting for the
        // gap.
        last_fetch_.reset();
        traceRecording(trace_, "response_received", id,
                       reply.ok() ? flag_in(reply.value(), "recording") : std::nullopt);
        if (generation != generation_ || !current_.count(id)) return done(true);
        auto fail = [&](AppError error, bool keep_state) {
          traceRecording(trace_, "request_failed", id, std::nullopt);
          // Without a usable reply it is open whether the PBX acted, so the stored state cannot be
          // kept.
          if (!keep_state) set_unknown(id);
          done(std::move(error));
        };
        if (!reply.ok()) return fail(reply.error(), false);
        const json& body = reply.value();
        if (!body.is_object() || text_in(body, "callId") != id) {
          return fail(AppError::of(AppError::Kind::kFormat, "The PBX did not confirm recording state."), false);
        }
        // Stored before the outcome is judged: a reply to "start" with ok true but recording false
        // updates the state and then counts as a failure.
        accept(id, body);
        // A refusal keeps the state the PBX reported with it.
        if (!is_true(body, "ok") || flag_in(body, "recording") != std::optional<bool>(recording)) {
          return fail(state_error("The PBX could not change recording."), true);
        }
        done(true);
      });
}

// Reports true when a fresh read lists no hosted profile; a failed read is passed on as an error,
// not as an empty list. The callback captures only `done`, so it does not depend on the repository
// still existing.
void HostedCallRecordingRepository::noHostedProfiles(std::function<void(Result<bool>)> done) {
  if (profiles_.invalidate) profiles_.invalidate();
  profiles_.read([done](Result<std::vector<HostedProfileSummary>> profiles) {
    if (!profiles.ok()) return done(profiles.error());
    done(profiles.value().empty());
  });
}

}  // namespace quillon::ui
