// Calls through the engine on the core's seam: the command checks and
// queue, the call table and its texts, the command poll and activation, the
// calls snapshot and the history rows on a real database file.

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/core/calls.h"
#include "engine/core/engine_test_util.h"

namespace quillon::engine::testing {
namespace {

using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

// Builds the remote party handed over with an incoming call. Name and user may both be empty,
// which the history test uses for a caller known by host alone.
sip::Address caller(const std::string& name, const std::string& user, const std::string& host = "127.0.0.1") {
  sip::Address a;
  a.display_name = name;
  a.uri.user = user;
  a.uri.host = host;
  return a;
}

// Asks for the size with a null buffer, then copies into a string of that size. The size counts
// the terminating NUL, so the last character is cut off to leave the JSON text itself.
std::string snapshot_text(qv_engine* engine) {
  const size_t size = qv_engine_copy_calls_json(engine, nullptr, 0);
  std::string text(size, '\0');
  qv_engine_copy_calls_json(engine, text.data(), text.size());
  text.resize(size - 1);
  return text;
}

// An engine marked running with two worker slots and no session threads:
// the tests play the sessions through the callbacks the engine hands them.
class CallSeam : public ::testing::Test {
 protected:
  // Puts the engine by hand into the condition the commands demand, running and registered,
  // without calling qv_engine_start. The state value 4 is the one the scripted sessions further
  // down report together with "Registered".
  void SetUp() override {
    folder_.prepare(false);
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
    // Answers for media id 7 alone. The empty string for other ids lets the snapshot test see what
    // is written when there is nothing to show: null for the statistics, {} for the security.
    engine_->call_media.audio_stats = [](int32_t id) { return id == 7 ? std::string("{\"jitter\":3}") : ""; };
    engine_->call_media.security = [](int32_t id) { return id == 7 ? std::string("{\"zrtp\":true}") : ""; };
    engine_->run_state.store(2);
    // second_ belongs to the fixture and not to the engine, which meets it through the worker
    // argument of the reports and polls. Both workers need the same marks, so that calls of either
    // can be commanded.
    for (SipWorker* w : {&engine_->first_worker, &second_}) {
      w->registered.store(true);
      w->state.store(4);
    }
    engine_->mirrored_state.store(4);
    // The two account contexts differ in id and label, so a call filed under the wrong worker
    // would show in the snapshot or in a history row.
    a_.account_id = 11;
    a_.profile_id = 3;
    a_.line_label = "Work";
    b_.account_id = 12;
    b_.line_label = "Home";
  }
  // Takes back the running mark that SetUp stored by hand, before the engine is destroyed.
  void TearDown() override { engine_->run_state.store(0); }

  SipWorker& first() { return engine_->first_worker; }
  // Reports as a session would, with the context that belongs to the worker: b_ for second_, a_
  // otherwise. The states used in these tests are 1 for an incoming ring, 2 for an outgoing
  // attempt, 3 active, 4 held, 5 ending, 6 ended and 7 failed. The text matters as much as the
  // number, since it selects which fields of the entry move.
  void state(SipWorker& w, int s, int code, const std::string& id, const std::string& text = "") {
    report_call_state(*engine_, w, &w == &second_ ? b_ : a_, s, code, id, text);
  }
  // Announces the call without reporting a state. A test that needs it ringing follows up with
  // state 1.
  void incoming(SipWorker& w, const std::string& id, const sip::Address& who = caller("Bob", "bob")) {
    report_incoming_call(*engine_, w, &w == &second_ ? b_ : a_, who, id, false, false, false);
  }
  // Returns a copy made under the lock, so a test can look at it while later reports change the
  // table. at() throws for an unknown id, where operator[] would quietly add an entry.
  CallEntry entry(const std::string& id) {
    std::lock_guard lock(engine_->calls_mutex);
    return engine_->calls.at(id);
  }
  // Takes command_mutex itself, so call it outside the blocks that already hold that lock.
  size_t queued() {
    std::lock_guard lock(engine_->command_mutex);
    return engine_->command_queue.size();
  }
  // Polls until the worker is offered nothing more. Commands meant for the other worker stay
  // queued, and a poll can also yield commands that no API call queued, such as the automatic
  // resume or an expired transfer's failure. An empty result therefore says more than an empty
  // queue.
  std::vector<sip::CallCommand> drain(SipWorker& w) {
    std::vector<sip::CallCommand> out;
    sip::CallCommand c;
    while (poll_call_command(*engine_, w, c)) out.push_back(c);
    return out;
  }

  // Members are destroyed in reverse order, so the engine goes before the folder it was created
  // in.
  EngineFolder folder_;
  EnginePtr engine_;
  SipWorker second_;
  SessionCallContext a_, b_;
};

// Runs refused commands against a prepared set of calls and checks both the code and that nothing
// was queued, then fills the queue to its limit. The calls are one ringing, one active on either
// worker, one parked, and seven that form two conferences.
TEST_F(CallSeam, RefusalsOfTheQueueAndCallRules) {
  incoming(first(), "ring");
  state(first(), 1, 180, "ring", "Ringing");
  state(first(), 3, 200, "up1", "Call active");
  state(second_, 3, 200, "up2", "Call active");
  state(first(), 3, 200, "parked", "Call parked");
  for (int i = 0; i < 7; ++i) state(first(), 3, 200, "c" + std::to_string(i), "Call active");
  {
    // The conferences are written straight into the table, so the lock is needed. They have 3 and
    // 4 members; merging c0 with c3 would give 7, which the table below expects to be refused with
    // -3.
    std::lock_guard lock(engine_->calls_mutex);
    for (auto id : {"c0", "c1", "c2"}) engine_->calls[id].conference_call_ids = {"c0", "c1", "c2"};
    for (auto id : {"c3", "c4", "c5", "c6"}) engine_->calls[id].conference_call_ids = {"c3", "c4", "c5", "c6"};
    // This flag puts c0 in the local conference, and the transfer and video cases below are
    // refused because of it.
    engine_->calls["c0"].conference = true;
  }
  // The call is wrapped in a function so that it runs inside the loop, in table order. The order
  // matters, because one case changes the engine for those after it.
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
  };
  qv_engine* e = engine_.get();
  // In this table -1 stands for unusable arguments, including characters a forward target may not
  // hold, and -4 for a call whose state or conference forbids the command. -2 marks a merge
  // without a distinct second call, and -3 a value beyond its range or a conference that would
  // grow too large.
  const std::vector<Case> cases = {
      {"null id", [&] { return qv_engine_hold_call(e, nullptr, 1); }, -1},
      {"empty id", [&] { return qv_engine_end_call(e, ""); }, -1},
      {"null engine", [&] { return qv_engine_answer_call(nullptr, "ring"); }, -1},
      {"forward with space", [&] { return qv_engine_forward_call(e, "ring", "sip:a b"); }, -1},
      {"forward with CR", [&] { return qv_engine_forward_call(e, "ring", "sip:a\rb"); }, -1},
      {"forward with LF", [&] { return qv_engine_forward_call(e, "ring", "sip:a\nb"); }, -1},
      {"forward with <", [&] { return qv_engine_forward_call(e, "ring", "<sip:a>"); }, -1},
      {"forward with tab", [&] { return qv_engine_forward_call(e, "ring", "sip:a\tb"); }, -1},
      {"forward of a call not ringing", [&] { return qv_engine_forward_call(e, "up1", "sip:carol"); }, -4},
      {"DTMF 17", [&] { return qv_engine_send_dtmf(e, "up1", 17); }, -3},
      {"merge with itself", [&] { return qv_engine_merge_calls(e, "up1", "up1"); }, -2},
      {"merge without other", [&] { return qv_engine_merge_calls(e, "up1", ""); }, -2},
      {"merge of a parked call", [&] { return qv_engine_merge_calls(e, "parked", "up1"); }, -4},
      {"merge to seven calls", [&] { return qv_engine_merge_calls(e, "c0", "c3"); }, -3},
      {"merge across workers without a local conference",
       [&] {
         // up1 and up2 live on different workers, so merging them needs the local conference
         // object. Dropping it here is what brings the -4, and it stays dropped for the rest of
         // this test.
         EXPECT_TRUE(engine_->local_conference) << "the engine makes one at creation";
         engine_->local_conference.reset();
         return qv_engine_merge_calls(e, "up1", "up2");
       },
       -4},
      {"transfer in the local conference", [&] { return qv_engine_transfer_call(e, "c0", "sip:x"); }, -4},
      {"video in the local conference", [&] { return qv_engine_set_call_video(e, "c0", 1); }, -4},
      {"end participant not in a conference", [&] { return qv_engine_end_conference_participant(e, "up1"); }, -4},
      {"verify SAS verified 2", [&] { return qv_engine_verify_zrtp_sas(e, "up1", "abcd", 2); }, -1},
  };
  // The queue is looked at after each case, so a refusal that still queued something is reported
  // under its own name.
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.name;
    EXPECT_EQ(queued(), 0u) << c.name;
  }

  // DTMF 16 is queued; a pending activation refuses transfers, not holds.
  EXPECT_EQ(qv_engine_send_dtmf(e, "up1", 16), 0);
  // The same target form passes once it has no blanks, control characters or angle brackets and
  // the call is ringing. This becomes the second queued command.
  EXPECT_EQ(qv_engine_forward_call(e, "ring", "sip:carol@127.0.0.1"), 0);
  {
    // Imitates an answer that still waits for other calls to be held. The pending fields are
    // guarded by command_mutex and not by calls_mutex.
    std::lock_guard lock(engine_->command_mutex);
    engine_->pending_call_id = "ring";
    engine_->pending_calls = {"ring"};
  }
  EXPECT_EQ(qv_engine_transfer_call(e, "up1", "sip:x"), -4);
  EXPECT_EQ(qv_engine_split_conference(e, "c1"), -4);
  EXPECT_EQ(qv_engine_hold_call(e, "up1", 1), 0);
  EXPECT_EQ(qv_engine_mute_call(e, "up1", 1), 0);
  {
    // With the operation cleared, the refusals that follow can come from the full queue alone.
    std::lock_guard lock(engine_->command_mutex);
    engine_->pending_call_id.clear();
    engine_->pending_calls.clear();
  }
  while (queued() < 32) ASSERT_EQ(qv_engine_mute_call(e, "up1", 0), 0);
  // Four commands were accepted above (DTMF, forward, hold, mute), and the loop adds 28 equal
  // mutes to reach 32. Equal commands are not merged, so each takes a place. From here -2 means
  // that the queue is full.
  EXPECT_EQ(qv_engine_hold_call(e, "up1", 1), -2);
  EXPECT_EQ(qv_engine_dial(e, "sip:bob@127.0.0.1"), -2);
  EXPECT_EQ(queued(), 32u);
  sip::CallCommand own;
  own.type = 4;
  own.call_id = "up1";
  requeue_call_command(*engine_, own);  // the sessions' own are not limited
  EXPECT_EQ(queued(), 33u);
  const auto taken = drain(first());
  // No queued command names a call of second_, so the first worker gets all 33, in the order they
  // were queued.
  ASSERT_EQ(taken.size(), 33u);
  // The 16 in the next line is the DTMF value; the 16 after that is the type of the forward
  // command. The two have nothing to do with each other.
  EXPECT_EQ(taken[0].type, 8);
  EXPECT_EQ(taken[0].value, 16);
  EXPECT_EQ(taken[1].type, 16);
  EXPECT_EQ(taken[1].text, "sip:carol@127.0.0.1");
  // Marks a hold asked for through the API. The hold the engine queues by itself before an
  // activation has this flag false.
  EXPECT_TRUE(taken[2].user_hold);
}

// The calls sit on different workers, so the transfer is queued as one command for y's worker,
// with x in its text. If that worker does not take it in time, x's worker gets a failure in its
// place.
TEST_F(CallSeam, AttendedTransferAcrossWorkersBecomesABridgeThenItsFailure) {
  state(first(), 3, 200, "x", "Call active");
  state(second_, 3, 200, "y", "Call active");
  ASSERT_EQ(qv_engine_attended_transfer(engine_.get(), "x", "y"), 0);
  {
    std::lock_guard lock(engine_->command_mutex);
    ASSERT_EQ(engine_->command_queue.size(), 1u);
    // The reference points into the queue, so it may be used just as long as the lock is held.
    const auto& c = engine_->command_queue.front();
    EXPECT_EQ(c.type, 14);
    EXPECT_EQ(c.call_id, "y");
    EXPECT_EQ(c.text, "x");
    EXPECT_GT(c.deadline, 0);
  }
  EXPECT_TRUE(drain(first()).empty());  // the other worker's until its deadline
  {
    std::lock_guard lock(engine_->command_mutex);
    // Moves the deadline back by two seconds and one nanosecond, which puts it in the past without
    // the test having to wait.
    engine_->command_queue.front().deadline -= 2'000'000'001;
  }
  const auto taken = drain(first());
  ASSERT_EQ(taken.size(), 1u);
  // The expired type 14 command comes out as type 15 with the roles turned round: x is now the
  // call addressed, y the partner, and 408 the status to report.
  EXPECT_EQ(taken[0].type, 15);
  EXPECT_EQ(taken[0].call_id, "x");
  EXPECT_EQ(taken[0].partner_call_id, "y");
  EXPECT_EQ(taken[0].value, 408);

  // Addressed to a call that has ended meanwhile: dropped.
  ASSERT_EQ(qv_engine_attended_transfer(engine_.get(), "x", "y"), 0);
  // x would be the receiver of the failure, so ending it leaves nobody to tell.
  state(first(), 6, 200, "x", "Call ended");
  {
    std::lock_guard lock(engine_->command_mutex);
    // A deadline of 1 has long passed, so the next poll treats the command as expired.
    engine_->command_queue.front().deadline = 1;
  }
  EXPECT_TRUE(drain(first()).empty());
  EXPECT_TRUE(drain(second_).empty());
  // Checked apart from the two empty drains, because a command that is merely never handed out
  // would still fill a place in the queue.
  EXPECT_EQ(queued(), 0u);
}

// Plays one outgoing call through a long row of reports and checks after each what the text did to
// the entry. Several steps share state 3 and differ in their text alone.
TEST_F(CallSeam, CallStateTextsMoveTheEntry) {
  struct Step {
    int state;
    int code;
    const char* text;
    std::function<void(const CallEntry&)> check;
  };
  // The steps build on one another, so their order counts. The hold confirmed by "Call held" must
  // survive the media update and fall with the next "Call active", and each failure counter reads
  // 1 because its failure has come once so far.
  const std::vector<Step> steps = {
      {3, 200, "Call active", [](const CallEntry& c) { EXPECT_TRUE(c.answered); EXPECT_GT(c.first_active_time, 0); }},
      {3, 0, "Holding call", [](const CallEntry& c) { EXPECT_TRUE(c.hold_in_progress); }},
      {4, 200, "Call held",
       [](const CallEntry& c) { EXPECT_TRUE(c.hold_confirmed); EXPECT_FALSE(c.hold_in_progress); }},
      {4, 183, "Remote media update applied", [](const CallEntry& c) { EXPECT_TRUE(c.hold_confirmed); }},
      {3, 200, "Call active", [](const CallEntry& c) { EXPECT_FALSE(c.hold_confirmed); }},
      {3, 488, "Hold failed: no answer", [](const CallEntry& c) { EXPECT_EQ(c.hold_failure_sequence, 1u); }},
      {3, 603, "Transfer rejected",
       [](const CallEntry& c) {
         EXPECT_EQ(c.transfer_failure_sequence, 1u);
         EXPECT_EQ(c.transfer_failure_status, 603);
       }},
      {3, 0, "Conference merge pending", [](const CallEntry& c) { EXPECT_EQ(c.merge_state, "pending"); }},
      {3, 0, "Conference merge partial\nA\nB",
       [](const CallEntry& c) {
         // The lines of the text after the first carry the missing ids, so "partial\nA\nB" yields
         // A and B. A partial merge also counts as a failure.
         EXPECT_EQ(c.merge_state, "partial");
         EXPECT_EQ(c.merge_missing_call_ids, (std::vector<std::string>{"A", "B"}));
         EXPECT_EQ(c.merge_failure_sequence, 1u);
       }},
      {3, 0, "Conference merge settled", [](const CallEntry& c) { EXPECT_EQ(c.merge_state, "idle"); }},
      {3, 0, "Recording started: /tmp/r.wav", [](const CallEntry& c) { EXPECT_TRUE(c.recording); }},
      {3, 0, "Recording stopped", [](const CallEntry& c) { EXPECT_FALSE(c.recording); }},
      {3, 0, "Hosted conference participant", [](const CallEntry& c) { EXPECT_TRUE(c.conference_participant); }},
      {3, 0, "Hosted conference cleared", [](const CallEntry& c) { EXPECT_FALSE(c.conference_participant); }},
      {4, 200, "Call parked", [](const CallEntry& c) { EXPECT_TRUE(c.parked); }},
      {3, 200, "Call unparked", [](const CallEntry& c) { EXPECT_FALSE(c.parked); }},
      {6, 200, "Call ended", [](const CallEntry& c) { EXPECT_FALSE(c.history_pending); EXPECT_EQ(c.state, 6); }},
  };
  // An outgoing call takes its worker's oldest dial target, once.
  first().pending_dial_targets = {"sip:first@127.0.0.1", "sip:second@127.0.0.1"};
  // The first report for an unknown id in state 2 creates the entry and takes the target from the
  // front of the list.
  state(first(), 2, 180, "out", "Ringing");
  EXPECT_EQ(entry("out").remote, "sip:first@127.0.0.1");
  EXPECT_TRUE(entry("out").history_pending);
  EXPECT_FALSE(entry("out").incoming);
  for (const auto& s : steps) {
    state(first(), s.state, s.code, "out", s.text);
    // Adds the step's text to any failure inside check, which otherwise would not tell which step
    // broke.
    SCOPED_TRACE(s.text);
    s.check(entry("out"));
  }
  EXPECT_EQ(entry("out").remote, "sip:first@127.0.0.1");
  // More than a dozen reports later the second target is still there, so later reports of the same
  // call do not take another one.
  EXPECT_EQ(first().pending_dial_targets.size(), 1u);

  // Mute of an unknown call makes no entry and wakes nobody.
  static std::atomic<int> wakes{0};
  // The callback is a plain function pointer and its lambda can't capture, which is why the
  // counter is static. The comma expression counts the wake and returns 0.
  qv_engine_set_event_callback(engine_.get(), [](uintptr_t) { return ++wakes, 0; }, 0);
  state(first(), 3, 0, "nobody", "Microphone muted");
  EXPECT_EQ(wakes.load(), 0);
  std::lock_guard lock(engine_->calls_mutex);
  // count() leaves the table as it is; operator[] would add the very entry whose absence is
  // checked.
  EXPECT_EQ(engine_->calls.count("nobody"), 0u);
}

TEST_F(CallSeam, RingingCallBlocksAReload) {
  incoming(first(), "ring");
  state(first(), 1, 180, "ring", "Ringing");
  EXPECT_EQ(entry("ring").state, 1);
  // The reload refuses while a call is listed by a session.
  first().reload.store(3);
  // The worker still has the registered mark and state 4 from SetUp at this point, and is refused
  // all the same.
  EXPECT_FALSE(worker_can_dial(*engine_, first()));
  first().reload.store(0);
}

// Follows a video request from the pending mark to its answer, then applies a local conference to
// known and unknown calls.
TEST_F(CallSeam, VideoRequestAndConference) {
  report_video_request(*engine_, first(), "v");
  EXPECT_EQ(qv_engine_incoming_video_pending(engine_.get()), 1);
  EXPECT_EQ(qv_engine_incoming_video_sequence(engine_.get()), 1);
  char id[8];
  // The returned 2 is the one character of "v" and its terminating NUL.
  EXPECT_EQ(qv_engine_copy_pending_incoming_call_id(engine_.get(), id, sizeof id), 2u);
  EXPECT_STREQ(id, "v");
  state(first(), 3, 200, "v", "Call active");
  ASSERT_EQ(qv_engine_answer_incoming_video(engine_.get(), "v", 1), 0);
  // The answer clears the engine-wide pending mark as well as the flag in the call's own entry, so
  // the two must be kept in step.
  EXPECT_EQ(qv_engine_incoming_video_pending(engine_.get()), 0);
  EXPECT_FALSE(entry("v").incoming_video_pending);

  incoming(first(), "p", caller("Pat", "pat"));
  // The callback gets the full list of ids. It is stored unshortened, hence the three ids on v,
  // while the participants hold a name just for Pat.
  local_conference_callback(*engine_)({"v", "p", "ghost"}, true, false);
  EXPECT_EQ(entry("p").participants, (std::vector<std::string>{"Pat"}));
  EXPECT_EQ(entry("v").conference_call_ids.size(), 3u);
  std::lock_guard lock(engine_->calls_mutex);
  EXPECT_EQ(engine_->calls.count("ghost"), 0u);  // the local conference skips unknown ids
}

// The engine writes its video lines to the program's video log.
TEST_F(CallSeam, VideoStateReachesTheVideoLog) {
  // No call "out" has been reported in this test, so the log line does not depend on an entry in
  // the table.
  report_video_state(*engine_, "out", 9, true);
  // LOCALAPPDATA has to be set when this runs, since a std::string can't be built from a null
  // pointer.
  std::ifstream in(std::string(std::getenv("LOCALAPPDATA")) + "/quillon/windows-video.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" video-state media=9 active=1\n"), std::string::npos) << text;
}

// Checks the JSON text three ways: its escapes as raw text, its keys and their order after
// parsing, and the cache that lets a size query and the copy after it see the same text.
TEST_F(CallSeam, SnapshotKeysEscapesAndCache) {
  // {"calls":[]} has 12 characters, and the terminating NUL makes 13.
  EXPECT_EQ(qv_engine_copy_calls_json(engine_.get(), nullptr, 0), 13u);
  EXPECT_EQ(snapshot_text(engine_.get()), "{\"calls\":[]}");

  incoming(first(), "in\"1", caller("Q\"uote\nA\x01", "q"));
  state(first(), 1, 180, "in\"1", "Ringing");
  first().pending_dial_targets = {"sip:out@127.0.0.1"};
  state(first(), 3, 200, "out", "Call active");
  report_video_state(*engine_, "out", 7, false);
  state(first(), 3, 200, "gone", "Call active");
  state(first(), 6, 200, "gone", "Call ended");
  const std::string text = snapshot_text(engine_.get());
  EXPECT_NE(text.find("\"remote\":\"Q\\\"uote\\nA\\u0001\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"statistics\":null,\"mediaSecurity\":{}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"statistics\":{\"jitter\":3},\"mediaSecurity\":{\"zrtp\":true}"), std::string::npos);
  // ordered_json keeps the keys as they stand in the text. The plain json type sorts them, and the
  // order check below would then prove nothing.
  const auto doc = ordered_json::parse(text);
  ASSERT_EQ(doc["calls"].size(), 2u);  // the ended call is left out
  EXPECT_EQ(doc["calls"][0]["callId"], "in\"1");
  // An outgoing call has no caller address, so its number is the dial target taken from the
  // worker.
  EXPECT_EQ(doc["calls"][1]["callerNumber"], "sip:out@127.0.0.1");
  EXPECT_EQ(doc["calls"][0]["callerAor"], "sip:q@127.0.0.1");
  EXPECT_EQ(doc["calls"][0]["lineLabel"], "Work");
  // The list is compared whole and in order. A key added to the snapshot has to be added here in
  // the same place, and a key must be written even when its value is null or empty.
  const std::vector<std::string> expected = {
      "callId", "state", "statusCode", "holdFailureSequence", "answeredAtMs", "transferFailureSequence",
      "mergeFailureSequence", "mergeState", "mergeMissingCallIds", "activationFailureSequence",
      "transferFailureStatusCode", "incoming", "remote", "callerNumber", "callerAor", "accountId", "profileId",
      "lineLabel", "autoSpeaker", "videoActive", "videoOffered", "videoEnabled", "incomingVideoPending",
      "incomingVideoSequence", "mediaId", "statistics", "mediaSecurity", "recording", "microphoneMuted",
      "remoteHeld", "parked", "observer", "conference", "hostedConference", "conferenceParticipant",
      "conferenceCallIds", "participants", "commandFailureSequence", "commandFailure", "recordingAllowed"};
  for (const auto& call : doc["calls"]) {
    std::vector<std::string> keys;
    for (const auto& item : call.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, expected);
  }
  // Whether a call may be recorded is its account's provisioning.
  EXPECT_EQ(doc["calls"][0]["recordingAllowed"], false);
  // The flag belongs to the worker and is read when the snapshot is built, so it changes the
  // result for a call that already exists.
  first().call_recording.store(true);
  EXPECT_EQ(ordered_json::parse(snapshot_text(engine_.get()))["calls"][0]["recordingAllowed"], true);
  // Must be put back before the size query below. The text built there is compared with the one
  // copied earlier, which says false.
  first().call_recording.store(false);

  // One text across a size query and a copy; a short buffer keeps the cache.
  const size_t size = qv_engine_copy_calls_json(engine_.get(), nullptr, 0);
  // Ends the call between the size query and the copy, the moment when a freshly built text would
  // no longer fit the size given out.
  state(first(), 6, 200, "out", "Call ended");
  std::string small(10, 'x');
  // Ten bytes take nine characters and a NUL. The return value is still the full size, so the host
  // can tell that the text was cut and ask again.
  EXPECT_EQ(qv_engine_copy_calls_json(engine_.get(), small.data(), small.size()), size);
  EXPECT_EQ(std::string(small.c_str()), text.substr(0, 9));
  std::string full(size, '\0');
  // The full copy still lists "out", although it has ended, because it comes from the text built
  // for the size query.
  EXPECT_EQ(qv_engine_copy_calls_json(engine_.get(), full.data(), full.size()), size);
  EXPECT_EQ(std::string(full.c_str()), text);
  // The cache was emptied: the next copy is built afresh without "out".
  EXPECT_LT(qv_engine_copy_calls_json(engine_.get(), full.data(), full.size()), size);
  // The shorter text leaves old bytes behind its NUL, so the buffer is read through c_str() and
  // not as a whole string.
  EXPECT_EQ(ordered_json::parse(full.c_str())["calls"].size(), 1u);
}

// The poll's count agrees with the snapshot it stands in for: the calls it
// lists, and of them the incoming ones that ring.
TEST_F(CallSeam, TheLiveCountAgreesWithTheSnapshot) {
  // Starts at -1 so that the 0 checked below must have been written by the call, even with a null
  // engine.
  int ringing = -1;
  EXPECT_EQ(qv_engine_live_call_count(nullptr, &ringing), 0);
  EXPECT_EQ(ringing, 0);
  incoming(first(), "in1");
  state(first(), 1, 180, "in1", "Ringing");
  // This call is incoming but answered, and "out" rings but is outgoing. Neither may be counted as
  // ringing, which leaves in1.
  incoming(second_, "in2");
  state(second_, 3, 200, "in2", "Call active");
  first().pending_dial_targets = {"sip:out@127.0.0.1"};
  state(first(), 2, 180, "out", "Ringing");
  state(first(), 3, 200, "gone", "Call active");
  state(first(), 6, 200, "gone", "Call ended");
  for (int round = 0; round < 2; ++round) {
    const auto doc = ordered_json::parse(snapshot_text(engine_.get()));
    int rings = 0;
    // The comparison yields 0 or 1, so the sum counts the incoming calls in state 1.
    for (const auto& call : doc["calls"]) rings += call["incoming"] == true && call["state"] == 1;
    EXPECT_EQ(qv_engine_live_call_count(engine_.get(), &ringing), static_cast<int>(doc["calls"].size()));
    EXPECT_EQ(ringing, rings);
    EXPECT_EQ(doc["calls"].size(), 3u);  // the ended call is left out by both
    EXPECT_EQ(rings, round == 0 ? 1 : 0);
    // The ringing count may be left out by passing null; the number of live calls is the same.
    EXPECT_EQ(qv_engine_live_call_count(engine_.get(), nullptr), static_cast<int>(doc["calls"].size()));
    state(first(), 3, 200, "in1", "Call active");  // answered: none rings in the second round
  }
}

// The call that ended last, with the final status that says why, until SIP
// stops and the table goes.
TEST_F(CallSeam, TheCallThatEndedLastKeepsItsStatus) {
  // Queries the size, copies, and parses up to the NUL. Before a call has ended the text is the
  // JSON value null, which is still valid to parse.
  const auto last_ended = [&] {
    const size_t size = qv_engine_copy_last_ended_call_json(engine_.get(), nullptr, 0);
    std::string text(size, '\0');
    EXPECT_EQ(qv_engine_copy_last_ended_call_json(engine_.get(), text.data(), text.size()), size);
    return ordered_json::parse(text.c_str());
  };
  EXPECT_TRUE(last_ended().is_null());
  // Targets are taken in order, so 7777 goes to "refused" and 8888 to "up". The number checked
  // after the failure depends on that.
  first().pending_dial_targets = {"sip:7777@127.0.0.1", "sip:8888@127.0.0.1"};
  state(first(), 2, 100, "refused", "Calling");
  state(first(), 2, 180, "up", "Ringing");
  EXPECT_TRUE(last_ended().is_null());  // live calls are not ended ones
  // A failed attempt in state 7 counts as ended just as state 6 does, and keeps its 404.
  state(first(), 7, 404, "refused", "Not Found");
  auto ended = last_ended();
  EXPECT_EQ(ended["callId"], "refused");
  EXPECT_EQ(ended["state"], 7);
  EXPECT_EQ(ended["statusCode"], 404);
  EXPECT_EQ(ended["callerNumber"], "sip:7777@127.0.0.1");
  // "up" is the live call in the snapshot here. Equal sizes mean that the ended call is written
  // with as many keys as a live one.
  EXPECT_EQ(ended.size(), ordered_json::parse(snapshot_text(engine_.get()))["calls"][0].size());
  state(first(), 6, 200, "up", "Call ended");
  EXPECT_EQ(last_ended()["callId"], "up");
  std::string tiny(4, 'x');
  // Four bytes hold three characters and the NUL, which gives {"c. The size returned is larger
  // than the buffer, which tells the caller that the text was cut.
  EXPECT_GT(qv_engine_copy_last_ended_call_json(engine_.get(), tiny.data(), tiny.size()), tiny.size());
  EXPECT_EQ(std::string(tiny.c_str()), "{\"c");
  qv_engine_stop(engine_.get());
  EXPECT_TRUE(last_ended().is_null());
}

// Checks the rows that ended calls leave in the database: one summary per call, the recording
// joined to it, and a usage row for the call that was connected.
TEST_F(CallSeam, HistoryRowsOnTheDatabaseFile) {
  // The context goes along with each report, so these must be set before the first one. They come
  // back as the usage row's provider and user name.
  a_.provider_id = "OP1";
  a_.username = "alice";
  // An outgoing call of 65 s.
  first().pending_dial_targets = {"sip:carol@127.0.0.1"};
  state(first(), 2, 180, "o", "Ringing");
  state(first(), 3, 200, "o", "Call active");
  state(first(), 3, 0, "o", "Recording started: /r/o.wav");
  // The same recording is reported twice on purpose, and the query below still finds its path
  // once.
  state(first(), 3, 0, "o", "Recording started: /r/o.wav");
  {
    // connected_at counts in nanoseconds. Moving it back by 65 seconds gives a duration of 65
    // without waiting for it.
    std::lock_guard lock(engine_->calls_mutex);
    *engine_->calls["o"].connected_at -= 65'000'000'000;
  }
  state(first(), 6, 200, "o", "Call ended");
  // A repeated end must not write a second summary row or a second usage row.
  state(first(), 6, 200, "o", "Call ended");
  // A missed call, and a Do Not Disturb rejection of a caller without a user part.
  incoming(first(), "m", caller("Mia", "mia"));
  state(first(), 1, 180, "m", "Ringing");
  // The call ends without having been active, so its row gets type 2 and a NULL duration, as
  // opposed to a duration of 0.
  state(first(), 6, 487, "m", "Call ended");
  // Without a user part there is no number to show, so the row's Number falls back to the address,
  // sip:pbx.example.
  incoming(first(), "d", caller("", "", "pbx.example"));
  {
    std::lock_guard lock(engine_->calls_mutex);
    engine_->calls["d"].remote = "Anonymous";
  }
  // The text decides the end reason: "Do Not Disturb" is stored as dnd, while the missed call
  // above leaves it empty.
  state(first(), 6, 486, "d", "Do Not Disturb");
  EXPECT_EQ(query(folder_.db(),
                  "SELECT Name,Number,Type,SipAccountId,SipProfileId,LineLabel,DurationSeconds,EndReason FROM "
                  "CallSummaries ORDER BY Id"),
            "sip:carol@127.0.0.1|sip:carol@127.0.0.1|0|11|3|Work|65|;"
            "Mia|mia|2|11|3|Work|NULL|;"
            "Anonymous|sip:pbx.example|2|11|3|Work|NULL|dnd;");
  EXPECT_EQ(query(folder_.db(), "SELECT r.Path FROM CallRecordings r JOIN CallSummaries s ON "
                                "s.Id=r.CallSummaryId WHERE r.CallId='o'"),
            "/r/o.wav;");
  // One row for three calls: the missed and the rejected call were never connected and leave none.
  EXPECT_EQ(query(folder_.db(), "SELECT ProviderId,Username,ClassType FROM PortalUsageOutbox"), "OP1|alice|Brevant;");
  EXPECT_TRUE(entry("o").usage_reported);
}

// Holds the database's write lock from a second connection while a call ends, so the history write
// has to wait for it. A write given up at the first busy answer would leave the table empty.
TEST_F(CallSeam, HistoryWaitsOutAnotherWriter) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(folder_.db().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until its first write
  // and block nobody here.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(1s);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  incoming(first(), "m", caller("Mia", "mia"));
  state(first(), 6, 487, "m", "Call ended");
  // The thread uses the connection for its COMMIT, so it has to be joined before the connection is
  // closed.
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(query(folder_.db(), "SELECT Name FROM CallSummaries"), "Mia;");
}

// Starting a recording creates the folder first and then queues the command with the file's path,
// so a folder that can't be made refuses the start before a worker hears of it.
TEST_F(CallSeam, RecordingFileNameAndBlockedFolder) {
  state(first(), 3, 200, "r", "Call active");
  ASSERT_EQ(qv_engine_record_call(engine_.get(), "r", 1), 0);
  const auto folder = std::filesystem::path(folder_.db()).parent_path() / "recordings";
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask leaves the permission bits; 0700 keeps the recordings to the owner.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const auto taken = drain(first());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].value, 1);
  const std::string name = std::filesystem::path(taken[0].text).filename().string();
  EXPECT_TRUE(name.starts_with("call-") && name.ends_with(".wav")) << name;
  EXPECT_EQ(std::filesystem::path(taken[0].text).parent_path(), folder);

  std::filesystem::remove_all(folder);
  // A plain file now has the folder's name, so the directory can't be created and the start gives
  // -3. Stopping needs no folder and still passes.
  std::ofstream(folder.string()) << "x";
  EXPECT_EQ(qv_engine_record_call(engine_.get(), "r", 1), -3);
  EXPECT_EQ(qv_engine_record_call(engine_.get(), "r", 0), 0);
}

// The answer is queued at once, but the session then asks whether it may activate the call, and is
// told to wait until the active call is held.
TEST_F(CallSeam, AnsweringWhileAnotherCallIsActiveHoldsItFirst) {
  state(first(), 3, 200, "a", "Call active");
  incoming(first(), "b");
  state(first(), 1, 180, "b", "Ringing");
  ASSERT_EQ(qv_engine_answer_call(engine_.get(), "b"), 0);
  auto taken = drain(first());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].type, 1);
  // The first question opens the pending operation and queues the hold of "a".
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationWait);
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationWait);
  taken = drain(first());
  ASSERT_EQ(taken.size(), 1u);  // one hold, not one per question
  EXPECT_EQ(taken[0].type, 5);
  EXPECT_EQ(taken[0].call_id, "a");
  // This hold is the engine's own and not the user's, so it must not pass for one asked for
  // through the API.
  EXPECT_FALSE(taken[0].user_hold);
  // While the operation is pending a transfer could move a call the activation counts on, so it is
  // refused. The same command passes at the end of the test.
  EXPECT_EQ(qv_engine_transfer_call(engine_.get(), "a", "sip:x"), -4);
  state(first(), 3, 0, "a", "Holding call");
  state(first(), 4, 200, "a", "Call held");
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationActivate);
  // The report that "b" is active closes the operation; the permission given just before does not.
  state(first(), 3, 200, "b", "Call active");
  EXPECT_TRUE(engine_->pending_call_id.empty());
  EXPECT_EQ(qv_engine_transfer_call(engine_.get(), "a", "sip:x"), 0);
}

// Two other calls stand in the way, one being placed and one already ending. The ringing call
// waits for both, and is refused after that just because the timeout flag is passed.
TEST_F(CallSeam, AnsweringWhileACallIsPlacedOrEndingNeverTurnsTheCallerAway) {
  first().pending_dial_targets = {"sip:out@127.0.0.1"};
  state(first(), 2, 180, "out", "Ringing");
  state(first(), 5, 0, "ending", "Ending call");
  incoming(first(), "b");
  state(first(), 1, 180, "b", "Ringing");
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationWait);
  const auto taken = drain(first());
  // "ending" gets no command, as it is already on its way out; the activation merely waits for its
  // end.
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].type, 3);  // the outgoing attempt gives way
  EXPECT_EQ(taken[0].call_id, "out");
  state(first(), 6, 487, "out", "Call ended");
  // "out" is gone but "ending" is still listed, so one obstacle less is not enough.
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationWait);
  state(first(), 6, 200, "ending", "Call ended");
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationActivate);
  // Timed out: refused and the operation closed.
  EXPECT_EQ(answer_call_activation(*engine_, "b", true), sip::kCallActivationRefuse);
  EXPECT_TRUE(engine_->pending_call_id.empty());
}

// A call held to make room for another is resumed by itself once it is alone again. The second
// half checks how queued commands are shared out between workers.
TEST_F(CallSeam, ParkedCallResumedOnceAloneAndWorkersTakeTheirOwn) {
  state(first(), 3, 200, "p", "Call parked");
  incoming(first(), "b");
  state(first(), 1, 180, "b", "Ringing");
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationWait);
  // Remembers that the engine held this call for the sake of "b", which is what entitles it to the
  // resume later.
  EXPECT_TRUE(entry("p").automatic_resume);
  ASSERT_EQ(drain(first()).size(), 1u);  // the hold
  state(first(), 4, 200, "p", "Call held");
  EXPECT_EQ(answer_call_activation(*engine_, "b", false), sip::kCallActivationActivate);
  state(first(), 3, 200, "b", "Call active");
  EXPECT_TRUE(drain(first()).empty());  // not alone yet
  state(first(), 6, 200, "b", "Call ended");
  // Nothing was queued for this through the API: the poll finds "p" alone after b's end and yields
  // the resume itself.
  const auto taken = drain(first());
  ASSERT_EQ(taken.size(), 1u);
  // Type 5 is the hold's type as well; the value 0 makes it a resume. Clearing automatic_resume
  // keeps the next poll from yielding it again.
  EXPECT_EQ(taken[0].type, 5);
  EXPECT_EQ(taken[0].value, 0);
  EXPECT_TRUE(taken[0].auto_resume);
  EXPECT_FALSE(entry("p").automatic_resume);

  state(second_, 3, 200, "q", "Call active");
  ASSERT_EQ(qv_engine_mute_call(engine_.get(), "q", 1), 0);
  ASSERT_EQ(qv_engine_mute_call(engine_.get(), "p", 1), 0);
  // An id without an entry is accepted and handed to the first worker, which is polled before the
  // other.
  ASSERT_EQ(qv_engine_mute_call(engine_.get(), "unknown", 1), 0);
  auto mine = drain(first());
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].call_id, "p");
  EXPECT_EQ(mine[1].call_id, "unknown");
  mine = drain(second_);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].call_id, "q");
}

// A dial waits for a worker to take it. If none does in time it fails, and the command must not be
// placed by a later poll, when the user has already been told of the failure.
TEST_F(CallSeam, LateDialIsDroppedAndNeverPlaced) {
  first().registered.store(false);
  EXPECT_EQ(qv_engine_dial(engine_.get(), "sip:bob@127.0.0.1"), -3);
  EXPECT_EQ(engine_last_error(*engine_), "Not registered. Wait for registration, then try the call again.");
  EXPECT_EQ(queued(), 0u);
  first().registered.store(true);
  // Polls from another thread because the dial below blocks this one. After 1.2 seconds the dial
  // must no longer be on offer.
  std::thread poller([this] {
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(drain(first()).empty());
  });
  EXPECT_EQ(qv_engine_dial(engine_.get(), "sip:late@127.0.0.1"), -4);
  EXPECT_EQ(engine_last_error(*engine_), "Call could not start promptly. Please try again.");
  poller.join();
  // A target left behind would be taken by the next outgoing call, which would then carry the
  // wrong number.
  EXPECT_TRUE(first().pending_dial_targets.empty());
  EXPECT_EQ(queued(), 0u);
}

// A scripted session on the worker: registers, takes the dial, plays the
// call through and ends; the engine names it and writes its history.
TEST(CallSessions, DialThroughAScriptedSession) {
  EngineFolder folder;
  folder.prepare(false);
  folder.add_account("alice", "alicepw", 5060, "UDP");
  EnginePtr engine = folder.create();
  ASSERT_TRUE(engine);
  // Keeps waits between session attempts to milliseconds, so that a restart does not slow the
  // test.
  engine->timings.backoff_unit = 1ms;
  ASSERT_EQ(qv_engine_use_stored_accounts(engine.get()), 0);
  std::atomic<bool> ended{false};
  // Replaces the real session and runs on the worker's own thread. It has to watch in.stop, as
  // qv_engine_stop relies on the session returning.
  engine->session_entry = [&](sip::RegistrationSessionInputs& in) {
    in.on_registration_state(4, 200, "Registered");
    while (!in.stop.load()) {
      sip::CallCommand command;
      // Type 0 is the dial. The reports that follow make it an outgoing call that is answered and
      // ended at once.
      if (in.poll_command(command) && command.type == 0) {
        in.on_call_state(2, 180, "c1", "Ringing");
        in.on_call_state(3, 200, "c1", "Call active");
        in.on_call_state(6, 200, "c1", "Call ended");
        ended.store(true);
      }
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  EXPECT_EQ(qv_engine_dial(engine.get(), "sip:bob@127.0.0.1"), -1);  // not started
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  ASSERT_TRUE(eventually([&] { return qv_engine_registration_state(engine.get()) == 4; }));
  EXPECT_EQ(qv_engine_dial(engine.get(), "sip:bob@127.0.0.1"), 0);
  ASSERT_TRUE(eventually([&] { return ended.load(); }));
  // Stops the session before the database is read and before ended, which the session captured by
  // reference, goes out of scope.
  qv_engine_stop(engine.get());
  // The name is the dialled target. The duration is 0 and not NULL, because the call was active,
  // if for less than a second.
  EXPECT_EQ(query(folder.db(), "SELECT Name,Type,DurationSeconds FROM CallSummaries"), "sip:bob@127.0.0.1|0|0;");
}

}  // namespace
}  // namespace quillon::engine::testing

namespace quillon::engine::testing {
namespace {

// Four scripted workers report calls quickly while one thread dials, queues,
// copies snapshots and signals network changes (run under TSan too).
TEST(CallSessions, FourWorkersReportWhileTheHostDrivesTheEngine) {
  EngineFolder folder;
  folder.prepare(false);
  // The host loop below builds call ids from the account ids 1 to 4, so it depends on these four
  // accounts.
  for (const char* user : {"w1", "w2", "w3", "w4"}) folder.add_account(user, "pw", 5060, "UDP");
  EnginePtr engine = folder.create();
  ASSERT_TRUE(engine);
  engine->timings.backoff_unit = 1ms;
  engine->timings.network_wait = 1ms;
  ASSERT_EQ(qv_engine_use_stored_accounts(engine.get()), 0);
  std::atomic<int> reports{0};
  // Four threads run this one function at the same time. They share the atomic counter; n and the
  // command are local to each session.
  engine->session_entry = [&](sip::RegistrationSessionInputs& in) {
    in.on_registration_state(4, 200, "Registered");
    int n = 0;
    while (!in.stop.load()) {
      sip::CallCommand command;
      // Commands are taken and thrown away, so that the queue does not stay full and turn the
      // host's calls into plain refusals.
      while (in.poll_command(command)) {
      }
      // The ids run from 0 to 7 per account and then come round again, so an id that has ended is
      // soon reported as a new call.
      const std::string id = std::to_string(in.account.id) + "-" + std::to_string(n++ % 8);
      in.on_incoming_call(sip::Address{}, id, false, false, false);
      in.on_call_state(1, 180, id, "Ringing");
      in.on_call_state(3, 200, id, "Call active");
      (void)in.activation(id, false);
      in.on_call_state(6, 200, id, "Call ended");
      ++reports;
      std::this_thread::sleep_for(1ms);
      // A failed exchange overwrites expected with the value it found, so it is set afresh in each
      // round. Swapping 1 for 2 acknowledges a request to pause, after which the session returns.
      int expected = 1;
      if (in.pause != nullptr && in.pause->compare_exchange_strong(expected, 2)) return true;
    }
    return true;
  };
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  // At least a second of traffic, and on a loaded machine until the workers
  // have reported at all.
  const auto start = std::chrono::steady_clock::now();
  int round = 0;
  while (std::chrono::steady_clock::now() < start + 1s ||
         (reports.load() == 0 && std::chrono::steady_clock::now() < start + 60s)) {
    // Round 5, for example, gives "2-5". The call may be live, ended or not yet reported, so the
    // results of the commands are not checked.
    const std::string id = std::to_string(1 + round % 4) + "-" + std::to_string(round % 8);
    qv_engine_hold_call(engine.get(), id.c_str(), round % 2);
    qv_engine_mute_call(engine.get(), id.c_str(), 1);
    if (round % 50 == 0) qv_engine_dial(engine.get(), "sip:x@127.0.0.1");
    // Alternates the two values: round 0 passes 0, round 100 passes 1, round 200 passes 0 again.
    if (round % 100 == 0) qv_engine_network_changed(engine.get(), round % 200 == 0 ? 0 : 1);
    const size_t size = qv_engine_copy_calls_json(engine.get(), nullptr, 0);
    std::string text(size, '\0');
    qv_engine_copy_calls_json(engine.get(), text.data(), text.size());
    // Workers change the table between the size query and the copy, yet the text must be complete
    // JSON. Parsing without exceptions marks a broken text as discarded, so the failure can print
    // it.
    EXPECT_FALSE(ordered_json::parse(text.c_str(), nullptr, false).is_discarded()) << text;
    ++round;
  }
  // The loop may have ended after a 0, so the last word before the stop is 1.
  qv_engine_network_changed(engine.get(), 1);
  qv_engine_stop(engine.get());
  EXPECT_GT(reports.load(), 0);
}

}  // namespace
}  // namespace quillon::engine::testing
