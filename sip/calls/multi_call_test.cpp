// Commands over several calls and sessions: attended transfer through the
// engine's queue and the shared local conference.

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <tuple>

#include "sip/calls/call_support.h"
#include "sip/calls/local_conference.h"
#include "tests/calls/call_fixture.h"

namespace quillon::sip {
namespace {

using namespace call_test;

// Fixture with two call lists, standing for two sessions, that share one context, flow, account
// and far end. Messages of both arrive mixed in far_, so a test tells them apart by Call-ID and
// hands each one to the list that owns the call.
class MultiCallTest : public CallControlTest {
 protected:
  void SetUp() override {
    CallControlTest::SetUp();
    // Both lists read the same clock, so one step of now_ ages the deadlines of either session.
    other_.clock = calls_.clock;
    for (CallRuntimes* c : {&calls_, &other_}) {
      // The queue only collects. A commit stays in engine_queue_ until the test runs it, which
      // lets a test look at it, advance the clock first or run it on the other list.
      c->queue_command = [this](CallCommand command) { engine_queue_.push_back(std::move(command)); };
    }
  }
  bool run(CallRuntimes& calls, CallCommand c) {
    error_.clear();
    return run_multi_call_command(context_, flow_, c, account_, calls, on_state_, error_);
  }
  // Requests and responses have different entry points. Pending actions run afterwards whatever
  // the result, and the value returned is the handler's alone.
  bool deliver(CallRuntimes& calls, const Message& m) {
    error_.clear();
    CallControlHooks hooks = make_call_control_hooks(context_.make_media);
    const bool ok = m.is_request ? handle_incoming_request(context_, flow_, m, account_, calls, on_state_, error_)
                                 : dispatch_response(flow_, m, account_, calls, on_state_, hooks, error_);
    calls.run_pending_actions();
    return ok;
  }
  // An incoming call on `calls`, answered and acknowledged; gives our 200.
  Message answered(CallRuntimes& calls, const std::string& id) {
    InviteSpec s;
    s.call_id = id;
    // The branch is made from the call's id, for example "z9hG4bK-in-1", so that several incoming
    // INVITEs are not taken for one transaction.
    s.branch = "z9hG4bK-" + id;
    EXPECT_TRUE(deliver(calls, incoming_invite(s))) << error_;
    // Replies sent before the answer are thrown away here, so the 200 found below can only come
    // from the answer command.
    far_.drain();
    CallCommand answer;
    answer.type = 1;
    answer.call_id = id;
    EXPECT_TRUE(run(calls, answer)) << error_;
    auto ok = find(far_.drain(), 200);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(deliver(calls, in_dialog("ACK", *ok, 1)));
    return *ok;
  }
  // A call we placed on `calls` to `target`, answered; gives our INVITE.
  Message placed(CallRuntimes& calls, const std::string& target) {
    CallCommand dial;
    dial.type = 0;
    // For a dial this field carries whom to call, not the new call's id. Tests read the real id
    // from the Call-ID of the INVITE that is returned.
    dial.call_id = target;
    EXPECT_TRUE(run(calls, dial)) << error_;
    auto invite = far_.receive();
    EXPECT_TRUE(invite && invite->method == "INVITE");
    // The far end's tag is set to "callee", which the transfer test later expects as the to-tag of
    // the dialog to be replaced.
    EXPECT_TRUE(
        deliver(calls, reply(*invite, 200, "OK", "callee", "Contact: <sip:" + target + "@127.0.0.1:5999>\r\n", kSdp)))
        << error_;
    EXPECT_TRUE(find(far_.drain(), 0, "ACK"));
    return *invite;
  }
  // The command runs on the session that owns the consultation call, while the text names the call
  // to be transferred, which may belong to another session. A `left` of zero gives a deadline that
  // is already reached.
  CallCommand prepare(const std::string& consultation, const std::string& transferred, SteadyClock::duration left) {
    CallCommand c;
    c.type = 14;
    c.call_id = consultation;
    c.text = transferred;
    c.deadline = steady_ns_of(now_ + left);
    return c;
  }

  // An id that calls_ does not hold is taken to be in other_. For an ended call,
  // owner_of(id).find(id) therefore gives null only when neither list has it.
  CallRuntimes& owner_of(const std::string& id) { return calls_.find(id) != nullptr ? calls_ : other_; }
  // Hold and resume are both type 5, with value 1 and 0. Merges and transfers pass the second call
  // or the target in the text.
  bool command(const std::string& id, int type, int value = 0, const std::string& text = "") {
    CallCommand c;
    c.type = type;
    c.call_id = id;
    c.value = value;
    c.text = text;
    return run(owner_of(id), c);
  }
  // Session turns until nothing more goes out: the conference's commands,
  // queued re-INVITEs (the far end answers each), then the mixer step.
  void settle() {
    CallControlHooks hooks = make_call_control_hooks(context_.make_media, {}, context_.audio_conference);
    // The round limit keeps a conference that goes on sending re-INVITEs from hanging the test. An
    // ASSERT in here leaves only settle, not the test that called it.
    for (int round = 0; round < 8; ++round) {
      bool sent = false;
      for (CallRuntimes* c : {&calls_, &other_}) {
        // Conference commands are taken before the timers run, so a hold or resume that they queue
        // on a call can go out in the same round.
        CallCommand cmd;
        while (hooks.take_conference_command(*c, cmd)) ASSERT_TRUE(run(*c, cmd)) << error_;
        ASSERT_TRUE(run_per_call_timers(context_, flow_, account_, *c, on_state_, error_)) << error_;
      }
      for (const Message& m : far_.drain(30ms)) {
        // Anything but an INVITE is dropped unanswered, BYE and REFER included. A test that wants
        // to see those must drain far_ before it calls settle.
        if (!m.is_request || m.method != "INVITE") continue;
        sent = true;
        const Message ok = reply(m, 200, "OK", "", "Contact: <sip:peer@127.0.0.1:5999>\r\n", kSdp);
        ASSERT_TRUE(deliver(owner_of(header_value(m, "Call-ID")), ok)) << error_;
      }
      // Clears what the sessions sent in return for the 200s, so that it does not show up in the
      // next round or in the test's own drain.
      far_.drain(30ms);
      for (CallRuntimes* c : {&calls_, &other_}) hooks.run_conference_upkeep(*c, on_state_);
      // The first round never ends the loop, even with nothing sent: its upkeep step may have just
      // handed the calls to the conference, and what follows from that is picked up in round two.
      if (!sent && round > 0) return;
    }
  }
  // Keeps the order of the ids, since the mixes are compared as ordered lists. Every id must still
  // be a live call, because the result of find is used without a check.
  std::vector<int32_t> media_of(const std::vector<std::string>& ids) {
    std::vector<int32_t> out;
    for (const std::string& id : ids) out.push_back(static_cast<int32_t>(owner_of(id).find(id)->media_id));
    return out;
  }
  struct Told {
    std::vector<std::string> ids;
    bool active;
  };
  // Searches everything told since the last clear, and the order of ids counts. Where an earlier
  // stage may have told the same list, the test clears told_ first.
  bool told(const std::vector<std::string>& ids, bool active) const {
    return std::any_of(told_.begin(), told_.end(), [&](const Told& t) { return t.ids == ids && t.active == active; });
  }
  // Used where every member has to be told: a count of 2 for a pair shows that neither was left
  // out nor told twice.
  size_t count_reported(int state, int code, const std::string& text) const {
    return static_cast<size_t>(std::count_if(reports_.begin(), reports_.end(), [&](const Report& r) {
      return r.state == state && r.code == code && r.text == text;
    }));
  }
  static size_t count_requests(const std::vector<Message>& list, const std::string& method) {
    return static_cast<size_t>(
        std::count_if(list.begin(), list.end(), [&](const Message& m) { return m.is_request && m.method == method; }));
  }

  CallRuntimes other_;  // a second session's calls
  std::vector<CallCommand> engine_queue_;
  std::vector<std::vector<int32_t>> mixes_;  // every list a mixer was given
  std::vector<Told> told_;
  // What the fake mixers return. A refused list is still recorded in mixes_, because they store it
  // before they answer.
  bool mixer_ok_ = true;
};

const char kParkSdp[] = "v=0\r\no=- 5 6 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=audio 41000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n";

TEST(ReplacesTarget, EscapesTheDialogIdentity) {
  // Without the escapes, the semicolons and equals signs of the dialog identity would be read as
  // part of the URI around it instead of as one Replaces value.
  EXPECT_EQ(make_replaces_target("sip:192.0.2.7", "a1;to-tag=r1;from-tag=l1"),
            "sip:192.0.2.7?Replaces=a1%3Bto-tag%3Dr1%3Bfrom-tag%3Dl1");
  // The URI already has a header part, so Replaces is joined with "&"; a second "?" would not be
  // valid.
  EXPECT_EQ(make_replaces_target("sip:b@192.0.2.7?X=1", "c@h"), "sip:b@192.0.2.7?X=1&Replaces=c%40h");
  // Letters, digits and "-._~" stay as they are. The percent sign itself becomes %25, so the text
  // can be decoded without doubt.
  EXPECT_EQ(escape_header_value("aZ09-._~ %/"), "aZ09-._~%20%25%2F");
}

TEST_F(MultiCallTest, AttendedTransferAcrossTwoSessionsRefersToTheConsultationDialog) {
  const Message ok = answered(calls_, "in-1");
  const Message consultation = placed(other_, "carol");
  const std::string consult_id = header_value(consultation, "Call-ID");
  const std::string our_tag = address_param(header_value(consultation, "From"), "tag");

  // Only the consultation's session knows the tags of that dialog, so it builds the target. The
  // commit then goes through the engine's queue to the session that owns in-1.
  ASSERT_TRUE(run(other_, prepare(consult_id, "in-1", 2s))) << error_;
  ASSERT_EQ(engine_queue_.size(), 1u);
  CallCommand commit = engine_queue_.front();
  EXPECT_EQ(commit.type, 15);
  EXPECT_EQ(commit.call_id, "in-1");
  EXPECT_EQ(commit.value, 0);
  std::string escaped_id = consult_id;
  // This relies on the Call-ID we generate holding exactly one "@", the only character in it that
  // the test escapes by hand.
  escaped_id.replace(escaped_id.find('@'), 1, "%40");
  // The tags are given as carol's side sees them: to-tag is her own, "callee", and from-tag is
  // ours. Swapped, her end would not find the dialog to replace.
  const std::string target =
      "sip:carol@127.0.0.1?Replaces=" + escaped_id + "%3Bto-tag%3Dcallee%3Bfrom-tag%3D" + our_tag;
  EXPECT_EQ(commit.text, target);

  ASSERT_TRUE(run(calls_, commit)) << error_;
  auto refer = find(far_.drain(), 0, "REFER");
  ASSERT_TRUE(refer);
  EXPECT_EQ(header_value(*refer, "Call-ID"), "in-1");
  // The angle brackets are needed because the URI contains a "?"; without them its header part
  // could not be told from the header's own text.
  EXPECT_EQ(header_value(*refer, "Refer-To"), "<" + target + ">");
  EXPECT_TRUE(reported(3, 0, "Transferring call"));

  // The referred party's answer completes the transfer as a blind one does.
  ASSERT_TRUE(deliver(calls_, reply(*refer, 202, "Accepted", "")));
  Message notify = in_dialog("NOTIFY", ok, 2,
                             "Event: refer\r\nSubscription-State: terminated\r\nContent-Type: message/sipfrag\r\n");
  // The status line in the NOTIFY body carries the outcome of the transfer. The 202 before it only
  // says that the REFER was accepted.
  const std::string frag = "SIP/2.0 200 OK\r\n";
  notify.body.assign(frag.begin(), frag.end());
  ASSERT_TRUE(deliver(calls_, notify));
  EXPECT_TRUE(find(far_.drain(), 0, "BYE"));
  EXPECT_TRUE(reported(6, 200, "Transfer completed"));
}

TEST_F(MultiCallTest, AttendedTransferCommitsThatFail) {
  answered(calls_, "in-1");
  const std::string consult_id = header_value(placed(other_, "carol"), "Call-ID");

  // Two seconds gone before the consultation session took the prepare.
  ASSERT_TRUE(run(other_, prepare(consult_id, "in-1", 2s)));
  // now_ now stands exactly on the first prepare's deadline, and the commit run below is expected
  // to fail with 408: a deadline that is reached counts as passed.
  now_ += 2s;
  // A prepare that comes too late still queues a commit, with 408 and no target, so that the
  // session holding in-1 learns of the failure instead of waiting.
  ASSERT_TRUE(run(other_, prepare(consult_id, "in-1", 0s)));
  ASSERT_EQ(engine_queue_.size(), 2u);
  EXPECT_EQ(engine_queue_[1].value, 408);
  EXPECT_TRUE(engine_queue_[1].text.empty());
  // The first commit was ready but arrives late.
  ASSERT_TRUE(run(calls_, engine_queue_[0]));
  EXPECT_TRUE(reported(3, 408, "Transfer failed"));

  struct Case {
    int status;
    std::string text;
    int reported;
  };
  // A failure status is passed on, so 603 stays 603. Status 0 without a target and status 200 with
  // one both become 481: the transfer that went through above had status 0 and a target.
  for (const Case& c : {Case{603, "", 603}, Case{0, "", 481}, Case{200, "sip:x@h", 481}}) {
    reports_.clear();
    CallCommand commit;
    commit.type = 15;
    commit.call_id = "in-1";
    commit.value = c.status;
    commit.text = c.text;
    commit.deadline = steady_ns_of(now_ + 2s);
    ASSERT_TRUE(run(calls_, commit));
    EXPECT_TRUE(reported(3, c.reported, "Transfer failed")) << c.status;
  }
  // A consultation call that is gone gives 481; a session without the
  // engine's queue ignores the prepare.
  ASSERT_TRUE(run(other_, prepare("gone", "in-1", 2s)));
  EXPECT_EQ(engine_queue_.back().value, 481);
  other_.queue_command = nullptr;
  const size_t before = engine_queue_.size();
  ASSERT_TRUE(run(other_, prepare(consult_id, "in-1", 2s)));
  EXPECT_EQ(engine_queue_.size(), before);
  // Nothing was drained since the consultation call was set up, so this one check covers every
  // commit above.
  EXPECT_FALSE(find(far_.drain(), 0, "REFER"));
}

TEST_F(MultiCallTest, HostedAccountLeavesEndingAParticipantToThePbx) {
  account_.hosted_profile = true;
  answered(calls_, "in-1");
  CallCommand end;
  end.type = 3;
  end.call_id = "in-1";
  // Value 1 ends one participant and value 0 hangs up. On a hosted account the first is accepted
  // without a BYE and the call stays, while the second works as usual.
  end.value = 1;
  ASSERT_TRUE(run(calls_, end));
  EXPECT_FALSE(find(far_.drain(), 0, "BYE"));
  ASSERT_NE(calls_.find("in-1"), nullptr);
  end.value = 0;
  ASSERT_TRUE(run(calls_, end));
  EXPECT_TRUE(find(far_.drain(), 0, "BYE"));
}

TEST_F(MultiCallTest, AttendedTransferWithinOneSession) {
  answered(calls_, "in-1");
  const std::string consult_id = header_value(placed(calls_, "carol"), "Call-ID");
  ASSERT_TRUE(run(calls_, [&] {
    CallCommand c;
    // Both calls are in one list, so a single command does the work: call_id is the call to
    // transfer, text the consultation call. No commit has to be carried over by the test.
    c.type = 11;
    c.call_id = "in-1";
    c.text = consult_id;
    return c;
  }()));
  auto refer = find(far_.drain(), 0, "REFER");
  ASSERT_TRUE(refer);
  EXPECT_EQ(header_value(*refer, "Refer-To").rfind("<sip:carol@127.0.0.1?Replaces=", 0), 0u);
}

// The engine's automatic resume of a parked call finds it unparked: the
// call's claim to be active goes back and nothing is sent.
TEST_F(MultiCallTest, AutomaticResumeOnlyResumesAParkedCall) {
  account_.hosted_profile = true;
  const Message ok = answered(calls_, "in-1");
  ASSERT_TRUE(command("in-1", 5, 1));
  // The far end has to answer the hold's re-INVITE before the call counts as held.
  settle();
  ASSERT_TRUE(calls_.find("in-1")->held);
  std::vector<std::pair<std::string, bool>> asked;
  // Records each request with its give-up flag and always answers "wait", so a resume that does
  // ask for activation could not go ahead unnoticed.
  auto activation = [&](const std::string& id, bool give_up) {
    asked.emplace_back(id, give_up);
    return static_cast<int>(kCallActivationWait);
  };
  CallCommand resume;
  resume.type = 5;
  resume.call_id = "in-1";
  resume.auto_resume = true;

  calls_.activation = activation;
  ASSERT_TRUE(run(calls_, resume));
  EXPECT_FALSE(calls_.find("in-1")->queued_command);
  // The one entry has the flag set: the claim is handed back without activation being asked for
  // first.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"in-1", true}}));
  calls_.activation = nullptr;
  ASSERT_TRUE(run(calls_, resume));
  EXPECT_FALSE(find(far_.drain(), 0, "INVITE"));
  EXPECT_TRUE(calls_.find("in-1")->held);

  // Parked, the same resume waits for activation as any resume does.
  ASSERT_TRUE(deliver(calls_, in_dialog("INVITE", ok, 2, "X-BV-Parking: park\r\n", kParkSdp)));
  ASSERT_TRUE(find(far_.drain(), 200));
  ASSERT_TRUE(calls_.find("in-1")->parked);
  asked.clear();
  calls_.activation = activation;
  ASSERT_TRUE(run(calls_, resume));
  EXPECT_TRUE(calls_.find("in-1")->queued_command);
  // The resume is queued on the call but activation has not been asked yet, so the earlier give-up
  // came from the call not being parked.
  EXPECT_TRUE(asked.empty());
  // The lambda refers to `asked`, a local of this test, while calls_ lives on in the fixture.
  calls_.activation = nullptr;
}

// The conference over two sessions' calls with a mixer that records what
// it was given.
class ConferenceTest : public MultiCallTest {
 protected:
  void SetUp() override {
    MultiCallTest::SetUp();
    // Both callbacks run with the conference's lock held, so they only record; a call back into
    // the conference from here would deadlock.
    conference_ = make_shared_local_conference(
        [this](const std::vector<std::string>& ids, bool active, bool hosted) {
          EXPECT_FALSE(hosted);
          told_.push_back({ids, active});
        },
        [this](const std::vector<int32_t>& ids) {
          mixes_.push_back(ids);
          return mixer_ok_;
        });
    calls_.conference = conference_;
    other_.conference = conference_;
  }
  void TearDown() override {
    // The callbacks point into this fixture, which goes before the lists.
    calls_.conference.reset();
    other_.conference.reset();
    MultiCallTest::TearDown();
  }
  // Three calls in each session: in-1..in-3 received here, three placed there.
  void six_calls() {
    for (const char* id : {"in-1", "in-2", "in-3"}) answered(calls_, id);
    // The ids of placed calls are generated, so tests use out_[0] for carol, out_[1] for dave and
    // out_[2] for erin.
    for (const char* who : {"carol", "dave", "erin"}) out_.push_back(header_value(placed(other_, who), "Call-ID"));
    // The upkeep step registers the calls with the conference. Merging before that would name
    // calls it does not know.
    settle();
    reports_.clear();
  }

  std::shared_ptr<SharedLocalConference> conference_;
  std::vector<std::string> out_;
};

TEST_F(ConferenceTest, MergesSixCallsOfTwoSessionsSplitsAndEndsOne) {
  six_calls();
  // A held call may join; it is resumed first and only then mixed.
  ASSERT_TRUE(command("in-2", 5, 1));
  settle();
  ASSERT_TRUE(calls_.find("in-2")->held);
  ASSERT_TRUE(command("in-1", 12, 0, out_[0]));
  settle();
  const std::vector<std::string> pair = {"in-1", out_[0]};
  EXPECT_EQ(mixes_.back(), media_of(pair));
  EXPECT_TRUE(told(pair, true));
  EXPECT_EQ(calls_.find("in-1")->conference_call_ids, pair);
  EXPECT_TRUE(other_.find(out_[0])->conference_active);

  // The command names out_[0], yet in-1 stays first in the result: the whole group of the named
  // call comes first, then the newcomer.
  ASSERT_TRUE(command(out_[0], 12, 0, "in-2"));
  EXPECT_TRUE(told(pair, false));
  EXPECT_TRUE(mixes_.back().empty()) << "the old mix stops while the new group forms";
  settle();
  EXPECT_FALSE(calls_.find("in-2")->held);
  const std::vector<std::string> three = {"in-1", out_[0], "in-2"};
  EXPECT_EQ(mixes_.back(), media_of(three));
  EXPECT_TRUE(told(three, true));

  // A second group of three joins the first: six calls.
  ASSERT_TRUE(command("in-3", 12, 0, out_[1]));
  settle();
  ASSERT_TRUE(command(out_[2], 12, 0, "in-3"));
  settle();
  ASSERT_TRUE(command("in-1", 12, 0, out_[2]));
  settle();
  // The order follows the merges. in-3 with out_[1] gave that pair, out_[2] with in-3 put out_[2]
  // in front, and in-1 with out_[2] set the first group of three before the second.
  const std::vector<std::string> six = {"in-1", out_[0], "in-2", out_[2], "in-3", out_[1]};
  ASSERT_EQ(conference_->groups.size(), 1u);
  EXPECT_EQ(conference_->groups[0].call_ids, six);
  EXPECT_EQ(mixes_.back(), media_of(six));
  EXPECT_TRUE(told(six, true));

  // A seventh call does not fit.
  answered(calls_, "in-7");
  settle();
  reports_.clear();
  // The command itself succeeds; the refusal is a report on the call, and the group keeps its
  // list.
  ASSERT_TRUE(command("in-7", 12, 0, "in-1"));
  EXPECT_TRUE(reported(3, 0, "Unable to merge: both calls must be connected and support local audio conferencing"));
  EXPECT_EQ(conference_->groups[0].call_ids, six);

  // Split: the others are held as a group of five, the split call goes on.
  ASSERT_TRUE(command("in-2", 13));
  settle();
  std::vector<std::string> five = six;
  std::erase(five, "in-2");
  EXPECT_TRUE(told(six, false));
  // told_ was not cleared, but no earlier stage had this list of five, so the entry must come from
  // the split.
  EXPECT_TRUE(told(five, true));
  EXPECT_TRUE(mixes_.back().empty());
  EXPECT_FALSE(calls_.find("in-2")->held);
  EXPECT_TRUE(calls_.find("in-2")->conference_call_ids.empty());
  for (const std::string& id : five) EXPECT_TRUE(owner_of(id).find(id)->held) << id;

  // Resuming one member resumes the group and the mix.
  ASSERT_TRUE(command("in-1", 5, 0));
  settle();
  for (const std::string& id : five) EXPECT_FALSE(owner_of(id).find(id)->held) << id;
  EXPECT_EQ(mixes_.back(), media_of(five));
  reports_.clear();
  // No settle is needed: the group is mixed already, so the resume is answered at once and not
  // sent to the members.
  ASSERT_TRUE(command("in-3", 5, 0));
  EXPECT_TRUE(reported(3, 200, "Call active")) << "already mixed";

  // Ending one participant leaves four mixed; the other session's BYE went.
  told_.clear();
  // Value 1 ends this call only. The same command with value 0 further down ends the whole group,
  // in both sessions.
  ASSERT_TRUE(command(out_[1], 3, 1));
  std::vector<std::string> four = five;
  std::erase(four, out_[1]);
  EXPECT_TRUE(told(five, false));
  EXPECT_TRUE(told(four, true));
  settle();
  EXPECT_EQ(other_.find(out_[1]), nullptr);
  EXPECT_EQ(mixes_.back(), media_of(four));

  // Hanging up the conference ends every member.
  ASSERT_TRUE(command("in-1", 3));
  settle();
  EXPECT_TRUE(told(four, false));
  for (const std::string& id : four) EXPECT_EQ(owner_of(id).find(id), nullptr) << id;
  EXPECT_TRUE(mixes_.back().empty());
  EXPECT_TRUE(conference_->groups.empty());
}

TEST_F(ConferenceTest, RefusedMixerRemovesTheGroupAndAnEndedSessionLeaves) {
  six_calls();
  // The merge is still accepted, as the mixer is only asked once the calls can be mixed. The
  // refusal then shows up during settle, as a report and a removed group.
  mixer_ok_ = false;
  ASSERT_TRUE(command("in-1", 12, 0, out_[0]));
  settle();
  EXPECT_TRUE(conference_->groups.empty());
  EXPECT_TRUE(reported(3, 0, "Local conference audio could not be started"));
  // A hold of a former member is its own again.
  ASSERT_TRUE(command("in-1", 5, 1));
  settle();
  EXPECT_TRUE(calls_.find("in-1")->held);
  EXPECT_FALSE(other_.find(out_[0])->held);

  mixer_ok_ = true;
  ASSERT_TRUE(command("in-2", 12, 0, out_[1]));
  // Merged again before any settle, so the pair grows to three before its calls have been through
  // a session turn.
  ASSERT_TRUE(command("in-2", 12, 0, "in-3"));
  settle();
  const std::vector<std::string> three = {"in-2", out_[1], "in-3"};
  EXPECT_EQ(mixes_.back(), media_of(three));
  // The other session ends: its call leaves at once, two stay mixed.
  told_.clear();
  // The calls themselves stay in other_; only their entries in the conference go. The checks
  // follow without settle, because detaching prunes and remixes before it returns.
  conference_->detach_session(other_);
  EXPECT_TRUE(told(three, false));
  EXPECT_TRUE(told({"in-2", "in-3"}, true));
  EXPECT_EQ(mixes_.back(), media_of({"in-2", "in-3"}));
}

// Video and transfers act on one call and would tear it out of the mix.
TEST_F(ConferenceTest, VideoAndTransfersLeaveAConferenceMemberAlone) {
  for (const char* id : {"in-1", "in-2", "in-3"}) answered(calls_, id);
  settle();
  ASSERT_TRUE(command("in-1", 12, 0, "in-2"));
  settle();
  ASSERT_TRUE(calls_.find("in-1")->conference_active);
  ASSERT_EQ(mixes_.back(), media_of({"in-1", "in-2"}));
  ASSERT_TRUE(command("in-1", 6, 1));
  ASSERT_TRUE(command("in-1", 9, 0, "sip:carol@127.0.0.1"));
  ASSERT_TRUE(command("in-2", 11, 0, "in-3"));
  // Responses may still pass, but a REFER or re-INVITE for any of the three commands would be a
  // request and fail here.
  for (const Message& m : far_.drain()) EXPECT_FALSE(m.is_request) << m.method;
  EXPECT_FALSE(calls_.find("in-1")->transfer_pending);
  // The same transfer of a call outside the conference goes out.
  ASSERT_TRUE(command("in-3", 9, 0, "sip:carol@127.0.0.1"));
  EXPECT_TRUE(find(far_.drain(), 0, "REFER"));
}

// A session without the shared conference keeps each call's conference
// list and drives the mixer itself.
class SessionConferenceTest : public MultiCallTest {
 protected:
  void SetUp() override {
    MultiCallTest::SetUp();
    // No shared conference is set on the list. settle passes this mixer to the hooks, and the
    // session mixes its own lists with it.
    context_.audio_conference = [this](const std::vector<int32_t>& ids) {
      mixes_.push_back(ids);
      return mixer_ok_;
    };
    calls_.on_conference = [this](const std::vector<std::string>& ids, bool active, bool hosted) {
      EXPECT_FALSE(hosted);
      told_.push_back({ids, active});
    };
  }
  const CallRuntime& call(const std::string& id) {
    const CallRuntime* c = calls_.find(id);
    EXPECT_NE(c, nullptr) << id;
    // Stands in for a missing call, so that a failed lookup is recorded and the test goes on
    // without using a null pointer.
    static const CallRuntime kNone;
    return c != nullptr ? *c : kNone;
  }
};

TEST_F(SessionConferenceTest, MergesMutesHoldsSplitsAndShrinks) {
  std::map<std::string, Message> oks;
  // The 200s are kept because the BYE from in-3 at the end has to carry that dialog's identity.
  for (const char* id : {"in-1", "in-2", "in-3"}) oks[id] = answered(calls_, id);
  ASSERT_TRUE(command("in-3", 5, 1));
  settle();
  ASSERT_TRUE(call("in-3").held);
  reports_.clear();

  ASSERT_TRUE(command("in-1", 12, 0, "in-2"));
  settle();
  const std::vector<std::string> pair = {"in-1", "in-2"};
  ASSERT_FALSE(mixes_.empty());
  EXPECT_EQ(mixes_.back(), media_of(pair));
  EXPECT_TRUE(told(pair, true));
  EXPECT_EQ(count_reported(3, 200, "Conference active"), 2u);

  // A held call joins the conference: it is resumed, then all three mix.
  ASSERT_TRUE(command("in-3", 12, 0, "in-2"));
  settle();
  // The named call in-3 is in no conference, so it comes first alone, followed by the list in-2
  // already belonged to.
  const std::vector<std::string> three = {"in-3", "in-1", "in-2"};
  EXPECT_FALSE(call("in-3").held);
  EXPECT_EQ(mixes_.back(), media_of(three));
  EXPECT_TRUE(told(three, true));
  for (const std::string& id : three) {
    EXPECT_EQ(call(id).conference_call_ids, three) << id;
    EXPECT_TRUE(call(id).conference_active && call(id).conference_mixing) << id;
  }

  // Mute serves the whole conference; video and transfers none of it.
  reports_.clear();
  ASSERT_TRUE(command("in-2", 4, 1));
  EXPECT_EQ(count_reported(3, 0, "Microphone muted"), 3u);
  ASSERT_TRUE(command("in-1", 6, 1));
  ASSERT_TRUE(command("in-1", 9, 0, "sip:carol@127.0.0.1"));
  ASSERT_TRUE(command("in-1", 11, 0, "in-2"));
  for (const Message& m : far_.drain()) EXPECT_FALSE(m.is_request) << m.method;

  // Hold and resume the conference through any member.
  const size_t before = mixes_.size();
  ASSERT_TRUE(command("in-2", 5, 1));
  ASSERT_GT(mixes_.size(), before);
  EXPECT_TRUE(mixes_.back().empty()) << "the mix stops before the calls are held";
  settle();
  for (const std::string& id : three) {
    EXPECT_TRUE(call(id).held) << id;
    // A held conference stays active with mixing off; the two flags are separate, and the members
    // keep their list.
    EXPECT_TRUE(call(id).conference_active && !call(id).conference_mixing) << id;
  }
  EXPECT_TRUE(mixes_.back().empty());
  ASSERT_TRUE(command("in-1", 5, 0));
  settle();
  for (const std::string& id : three) EXPECT_FALSE(call(id).held) << id;
  EXPECT_EQ(mixes_.back(), media_of(three));

  // Split: the two others stay a held conference, the split call goes on.
  told_.clear();
  ASSERT_TRUE(command("in-1", 13));
  EXPECT_TRUE(mixes_.back().empty());
  const std::vector<std::string> rest = {"in-3", "in-2"};
  // Checked before settle: the old list is ended and the new one told within the split command
  // itself, ahead of any hold reaching the far end.
  EXPECT_TRUE(told(three, false));
  EXPECT_TRUE(told(rest, true));
  settle();
  EXPECT_FALSE(call("in-1").held);
  EXPECT_FALSE(call("in-1").conference_active);
  EXPECT_TRUE(call("in-1").conference_call_ids.empty());
  for (const std::string& id : rest) {
    EXPECT_TRUE(call(id).held) << id;
    EXPECT_TRUE(call(id).conference_active) << id;
    EXPECT_EQ(call(id).conference_call_ids, rest) << id;
  }
  EXPECT_TRUE(mixes_.back().empty()) << "a held conference is not mixed";
  ASSERT_TRUE(command("in-2", 5, 0));
  settle();
  EXPECT_EQ(mixes_.back(), media_of(rest));

  // The far end leaves: one call is no conference.
  told_.clear();
  ASSERT_TRUE(deliver(calls_, in_dialog("BYE", oks["in-3"], 2)));
  settle();
  EXPECT_EQ(calls_.find("in-3"), nullptr);
  EXPECT_TRUE(mixes_.back().empty());
  EXPECT_TRUE(told(rest, false));
  // The remaining call must not be announced as a conference of one.
  EXPECT_FALSE(told({"in-2"}, true));
  EXPECT_FALSE(call("in-2").conference_active);
  EXPECT_TRUE(call("in-2").conference_call_ids.empty());
}

TEST_F(SessionConferenceTest, RefusedMixEndsTheListAndHangUpEndsEveryCall) {
  for (const char* id : {"in-1", "in-2", "in-3"}) answered(calls_, id);
  mixer_ok_ = false;
  ASSERT_TRUE(command("in-1", 12, 0, "in-2"));
  settle();
  const std::vector<std::string> pair = {"in-1", "in-2"};
  // Both members are told, not just the call that the merge command named.
  EXPECT_EQ(count_reported(3, 0, "Local conference audio could not be started"), 2u);
  EXPECT_TRUE(told(pair, false));
  for (const std::string& id : pair) EXPECT_TRUE(call(id).conference_call_ids.empty()) << id;
  // A hold of a former member is its own again.
  ASSERT_TRUE(command("in-1", 5, 1));
  settle();
  EXPECT_TRUE(call("in-1").held);
  EXPECT_FALSE(call("in-2").held);

  mixer_ok_ = true;
  ASSERT_TRUE(command("in-2", 12, 0, "in-3"));
  settle();
  const std::vector<std::string> mixed = {"in-2", "in-3"};
  EXPECT_EQ(mixes_.back(), media_of(mixed));
  told_.clear();
  ASSERT_TRUE(command("in-3", 3));
  // Counted before any settle, which would throw the BYEs away. Only in-3 was named, and in-2 is
  // hung up with it.
  EXPECT_EQ(count_requests(far_.drain(), "BYE"), 2u);
  EXPECT_TRUE(told(mixed, false));
  EXPECT_EQ(calls_.find("in-2"), nullptr);
  EXPECT_EQ(calls_.find("in-3"), nullptr);
  EXPECT_NE(calls_.find("in-1"), nullptr);
}

TEST(ConferenceQueue, OnlyTheLastHoldOfACallStays) {
  SharedLocalConference conference(nullptr, nullptr);
  auto queue = [&](int type, const std::string& id, int value) {
    CallCommand c;
    c.type = type;
    c.call_id = id;
    c.value = value;
    // queue_command expects the lock to be held; with a single thread here the test calls it
    // directly.
    conference.queue_command(c);
  };
  queue(5, "a", 1);
  queue(3, "a", 0);
  queue(5, "b", 1);
  queue(5, "a", 0);
  queue(3, "a", 0);
  queue(5, "a", 1);
  std::vector<std::string> order;
  for (const CallCommand& c : conference.pending) {
    EXPECT_TRUE(c.from_conference);
    order.push_back(c.call_id + std::to_string(c.type) + std::to_string(c.value));
  }
  // Each new hold or resume of a call drops the earlier one. The 5/0 of "a" removes its first 5/1
  // and is removed by the last 5/1, while "b" keeps its own and both hang-ups of "a" stay in
  // place.
  EXPECT_EQ(order, (std::vector<std::string>{"a30", "b51", "a30", "a51"}));
}

TEST(ConferenceQueue, EachSessionTakesItsOwnCalls) {
  SharedLocalConference conference(nullptr, nullptr);
  CallRuntimes ours, theirs;
  // "a" belongs to the other session, "c" to ours, and "b" to nobody.
  conference.participants["a"] = {&theirs, "a", 1, true, true};
  conference.participants["c"] = {&ours, "c", 3, true, true};
  for (const char* id : {"a", "b", "c"}) {
    CallCommand c;
    c.type = 4;
    c.call_id = id;
    conference.queue_command(c);
  }
  CallCommand out;
  ASSERT_TRUE(conference.take_command_for(ours, out));
  EXPECT_EQ(out.call_id, "c");
  // Three were queued and one was taken, yet only "a" is left: the command for "b", which no
  // session owns, was dropped on the way.
  ASSERT_EQ(conference.pending.size(), 1u);
  EXPECT_EQ(conference.pending.front().call_id, "a");
  EXPECT_FALSE(conference.take_command_for(ours, out));
}

// Two sessions' worker threads feed the one conference while a third
// merges, routes and queues; the lock must keep every view whole.
TEST(ConferenceThreads, SessionsUpdateAndTakeCommandsWhileOthersMerge) {
  // Atomic because the mixer runs on whichever thread caused the remix.
  std::atomic<int> mixes{0};
  auto conference = make_shared_local_conference(
      [](const std::vector<std::string>&, bool, bool) {},
      [&](const std::vector<int32_t>&) {
        ++mixes;
        return true;
      });
  CallRuntimes a, b;
  std::atomic<bool> done{false};
  auto session = [&](CallRuntimes& owner, const std::string& prefix, int32_t base) {
    // Runs at least 200 rounds even when the main thread is done early. The break further down
    // stops it soon after round 2000 if the main thread is slow.
    for (int round = 0; !done.load() || round < 200; ++round) {
      std::vector<ConferenceParticipant> entries;
      for (int32_t i = 0; i < 3; ++i) {
        // Every third round the last call is reported as not resumed, so successive updates
        // differ: in round 3, a2 cannot be mixed and in round 4 it can.
        entries.push_back({&owner, prefix + std::to_string(i), base + i, true, round % 3 != 0 || i != 2});
      }
      conference->update_session(owner, entries);
      CallCommand out;
      // The commands are thrown away, as no real calls stand behind the entries; taking them keeps
      // the queue from growing.
      while (conference->take_command_for(owner, out)) {
      }
      conference->group_is_mixing(prefix + "0");
      if (round > 2000) break;
    }
  };
  // One group is mixed before the threads start: merged, then both calls
  // resumed by their sessions (which take the conference's resumes).
  auto first = [&](bool merge) {
    for (auto [owner, prefix, base] : {std::tuple{&a, "a", 10}, std::tuple{&b, "b", 20}}) {
      conference->update_session(*owner, {{owner, std::string(prefix) + "0", base, true, true}});
    }
    return !merge || conference->merge("a0", "b0");
  };
  ASSERT_TRUE(first(true));
  CallCommand resume;
  // The merge queued resumes for both members. They are taken as a session would take them, so
  // that the next update can report the calls as resumed.
  while (conference->take_command_for(a, resume) || conference->take_command_for(b, resume)) {
  }
  // The same entries once more, without a merge: this update is what lets the group be mixed.
  first(false);
  ASSERT_GT(mixes.load(), 0);
  std::thread ta(session, std::ref(a), "a", 10);
  std::thread tb(session, std::ref(b), "b", 20);
  for (int round = 0; round < 300; ++round) {
    conference->merge("a0", "b0");
    conference->merge("a1", "b1");
    CallCommand hold;
    hold.type = 5;
    hold.call_id = "a0";
    hold.value = round % 2;
    conference->route_command(hold);
    {
      // route_command and active_group_of take the lock themselves, and it is not recursive, so
      // the guard covers queue_command alone.
      std::lock_guard guard(conference->lock);
      conference->queue_command(hold);
    }
    conference->active_group_of("b1");
  }
  done = true;
  ta.join();
  tb.join();
  // Only after both joins: a session thread still running would register its calls again after the
  // detach.
  conference->detach_session(a);
  conference->detach_session(b);
  EXPECT_TRUE(conference->participants.empty());
  EXPECT_TRUE(conference->groups.empty());
}

TEST(NetworkMove, WhichCallsMayFollowANewPath) {
  ScriptedMediaScript script;
  storage::SipAccount account;
  const std::string none;
  const std::string token = "resume";
  bool recreated = false;
  const std::string address = "192.0.2.9";
  // Starts from an established call with media, so each row of the table changes just what its
  // name says.
  auto entry = [&](const std::function<void(CallRuntime&)>& edit) {
    auto e = std::make_unique<CallRuntime>();
    e->call_id = "c";
    e->established = true;
    e->media = std::make_unique<ScriptedMedia>(script);
    edit(*e);
    return e;
  };
  struct Case {
    const char* name;
    std::function<void(CallRuntime&)> edit;
    bool plain;
    bool with_token;
  };
  const Case cases[] = {
      {"established", [](CallRuntime&) {}, true, true},
      {"re-INVITE in flight", [](CallRuntime& c) { c.reinvite_pending = true; }, false, true},
      {"UPDATE in flight", [](CallRuntime& c) { c.pending_request = Message(); }, false, true},
      {"ringing", [](CallRuntime& c) { c.established = false; }, false, false},
      {"no media", [](CallRuntime& c) { c.media.reset(); }, false, false},
      {"being hung up", [](CallRuntime& c) { c.established = false, c.bye_request = Message(); }, true, true},
      {"dial without dialog", [](CallRuntime& c) { c.established = false, c.queued_command = CallCommand(); }, true,
       true},
  };
  for (const Case& c : cases) {
    CallRuntimes calls;
    calls.add(entry(c.edit));
    // Each row is tried without and with a token. A request in flight blocks the move only without
    // one; a ringing call or one without media blocks it either way.
    EXPECT_EQ(calls_can_move_network(calls, {none, recreated, account, address}), c.plain) << c.name;
    EXPECT_EQ(calls_can_move_network(calls, {token, recreated, account, address}), c.with_token) << c.name;
  }
  CallRuntimes calls;
  // With no calls there is nothing to block the move, token or not.
  EXPECT_TRUE(calls_can_move_network(calls, {none, recreated, account, address}));
  EXPECT_FALSE(any_call_established_or_ending(calls));
  calls.add(entry([](CallRuntime& c) { c.reinvite_pending = true; }));
  EXPECT_TRUE(any_call_established_or_ending(calls));
  account.hosted_profile = true;
  recreated = true;
  // The call has a re-INVITE in flight and there is no token, which the table's second row
  // refuses. The hosted account together with the re-created flow turns the answer round.
  EXPECT_TRUE(calls_can_move_network(calls, {none, recreated, account, address})) << "hosted, flow re-created";
}

}  // namespace
}  // namespace quillon::sip
