// Calls across a network move, against a far end played by hand: the path
// that did not change, the restore with its media refresh, the 45 s
// transport deadlines on the test clock, a restore that fails, the relay
// resume's outcomes and the recovery of a lost transport.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "sip/calls/call_support.h"
#include "tests/calls/call_fixture.h"

namespace quillon::sip {
namespace {

using namespace call_test;

class NetworkMoveTest : public CallControlTest {
 protected:
  void SetUp() override {
    CallControlTest::SetUp();
    state_.network = &network_;
    state_.stop = &stop_;
  }
  // An incoming call, answered and acknowledged.
  void answered(const std::string& id = "in-1") {
    InviteSpec s;
    s.call_id = id;
    s.branch = "z9hG4bK-" + id;
    ASSERT_TRUE(incoming(incoming_invite(s))) << error_;
    far_.drain();
    ASSERT_TRUE(command(1, id)) << error_;
    auto ok = find(far_.drain(), 200);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(incoming(in_dialog("ACK", *ok, 1)));
    reports_.clear();
  }
  TurnStep move() {
    error_.clear();
    return handle_network_change(flow_, account_, calls_, state_, on_state_, error_);
  }
  CallRuntime& call() { return *calls_.entries.front(); }

  RegistrationNetwork network_;
  std::atomic<bool> stop_{false};
  CallTransportState state_;
};

TEST_F(NetworkMoveTest, SamePathIsAcceptedWithoutReconnecting) {
  answered();
  network_.generation = 4;
  EXPECT_EQ(move(), TurnStep::kContinue);
  EXPECT_EQ(state_.accepted_generation, 4u);
  EXPECT_FALSE(state_.reconnecting);
  EXPECT_TRUE(far_.drain().empty());
  EXPECT_EQ(call().transport_wait_deadline, SteadyClock::time_point{});
}

// A restore (the transport was lost, so the same path is reopened too):
// the refresh re-INVITE carries the dialog's Contact, and only its 2xx
// clears the call's 45 s deadline.
TEST_F(NetworkMoveTest, RestoredCallsRefreshTheirMediaAndTheAnswerClearsTheDeadline) {
  answered();
  state_.reconnecting = true;
  state_.retry_not_before = now_;
  network_.generation = 2;
  ASSERT_EQ(move(), TurnStep::kContinue) << error_;
  EXPECT_FALSE(state_.reconnecting);
  EXPECT_EQ(state_.retry_not_before, SteadyClock::time_point{});
  EXPECT_EQ(state_.accepted_generation, 2u);
  auto refresh = find(far_.drain(), 0, "INVITE");
  ASSERT_TRUE(refresh);
  EXPECT_EQ(header_value(*refresh, "Contact"), "<" + call_contact_uri(flow_, account_) + ">");
  EXPECT_TRUE(reported(3, 0, "Updating call media for new network"));
  EXPECT_EQ(call().transport_wait_deadline, now_ + 45s);
  ASSERT_TRUE(incoming(reply(*refresh, 200, "OK", "", "", kSdp))) << error_;
  EXPECT_TRUE(reported(3, 200, "Call active"));
  EXPECT_EQ(call().transport_wait_deadline, SteadyClock::time_point{});
  now_ += 60s;
  EXPECT_FALSE(expire_call_transports(calls_, on_state_));
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(NetworkMoveTest, TransportDeadlinesEndCallsAfter45Seconds) {
  struct Case {
    const char* name;
    bool hang_up;
    const char* text;
  } cases[] = {{"refresh never answered", false, "Call transport could not be restored"},
               {"hang-up pending", true, "Remote hang-up could not be confirmed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.hang_up ? "in-2" : "in-1";
    answered(id);
    if (c.hang_up) {
      // A relay account keeps trying its BYE; this one went out once.
      account_.push_token = "token";
      ASSERT_TRUE(command(3, id)) << error_;
      ASSERT_TRUE(run_call_timers(flow_, account_, calls_, state_, on_state_, error_)) << error_;
      ASSERT_TRUE(call().bye_in_flight);
    }
    state_.reconnecting = true;
    ASSERT_EQ(move(), TurnStep::kContinue) << error_;
    // The BYE goes out again at once; the call keeps waiting for its answer.
    if (c.hang_up) {
      EXPECT_FALSE(call().bye_in_flight);
    }
    far_.drain();
    now_ += 44s;
    EXPECT_FALSE(expire_call_transports(calls_, on_state_));
    now_ += 1s;
    EXPECT_TRUE(expire_call_transports(calls_, on_state_));
    EXPECT_TRUE(reported(7, 408, c.text));
    EXPECT_TRUE(calls_.empty());
    reports_.clear();
  }
}

// The new path is up but the server cannot be reached: every call is told
// why on each try, a second apart, and the session stays reconnecting.
TEST_F(NetworkMoveTest, FailedRestoreIsRetriedEverySecond) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(::listen(listener, 4), 0);
  SipFlow tcp;
  std::atomic<bool> cancel{false};
  std::string error;
  ASSERT_TRUE(tcp.connect_service("127.0.0.1", ntohs(a.sin_port), "TCP", "", 0, false, cancel, error)) << error;
  ::close(listener);  // nothing answers on the new connection
  auto entry = std::make_unique<CallRuntime>();
  entry->call_id = "c1";
  entry->established = true;
  entry->held = true;
  entry->media = scripted_media_factory(script_)(account_);
  calls_.add(std::move(entry));
  network_.generation = 1;
  bool parser_reset = false;
  state_.reset_parser = [&] { parser_reset = true; };
  for (int attempt = 0; attempt < 2; ++attempt) {
    reports_.clear();
    state_.reconnecting = true;  // the probe finds the same path on loopback
    error_.clear();
    ASSERT_EQ(handle_network_change(tcp, account_, calls_, state_, on_state_, error_), TurnStep::kEndTurn);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].state, 4);
    EXPECT_EQ(reports_[0].text.rfind("Waiting for call transport on new network: ", 0), 0u) << reports_[0].text;
    EXPECT_GT(reports_[0].text.size(), std::strlen("Waiting for call transport on new network: "));
    EXPECT_TRUE(state_.reconnecting);
    EXPECT_EQ(state_.retry_not_before, now_ + 1s);
    EXPECT_TRUE(error_.empty());
    EXPECT_EQ(state_.accepted_generation, 0u);
    now_ += 1s;
  }
  EXPECT_TRUE(parser_reset);
}

// Hang-ups are not sent on a transport being restored; one that cannot go
// out waits for the transport with the other calls when they are kept, and
// is tried again a second later when nothing keeps them.
TEST_F(NetworkMoveTest, HangUpDeliveryWaitsForTheTransport) {
  struct Case {
    const char* name;
    bool reconnecting;
    bool kept;
  } cases[] = {
      {"transport being restored", true, true},
      {"send fails, calls kept", false, true},
      {"send fails, nothing keeps the calls", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.entries.clear();
    state_ = CallTransportState{};
    state_.network = &network_;
    state_.stop = &stop_;
    // A relay account keeps trying its BYE.
    account_.push_token = "token";
    if (c.kept) state_.resume_token = "resume-token";
    const std::string id = "bye-" + std::to_string(++n);
    answered(id);
    ASSERT_TRUE(command(3, id)) << error_;
    ASSERT_TRUE(call().bye_request);
    state_.reconnecting = c.reconnecting;
    if (!c.reconnecting) flow_.udp.close();
    reports_.clear();
    ASSERT_TRUE(run_call_timers(flow_, account_, calls_, state_, on_state_, error_)) << error_;
    EXPECT_TRUE(error_.empty()) << error_;
    EXPECT_FALSE(call().bye_in_flight);
    EXPECT_FALSE(find(far_.drain(), 0, "BYE"));
    if (c.reconnecting) {
      EXPECT_TRUE(reports_.empty());
    } else if (c.kept) {
      EXPECT_TRUE(state_.reconnecting);
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_EQ(reports_[0].state, 5);
      EXPECT_EQ(reports_[0].text.rfind("Waiting for call transport: ", 0), 0u) << reports_[0].text;
      EXPECT_EQ(call().transport_wait_deadline, now_ + 45s);
    } else {
      EXPECT_FALSE(state_.reconnecting);
      EXPECT_TRUE(reported(5, 0, "Waiting to deliver remote hang-up"));
      EXPECT_EQ(call().bye_retry_at, now_ + 1s);
    }
    std::string error;
    if (!flow_.udp.is_open()) {
      ASSERT_TRUE(flow_.reconnect(error)) << error;
    }
  }
}

TEST_F(NetworkMoveTest, RelayResumeOutcomes) {
  state_.resume_token = "resume-token";
  std::string resumed_for;
  RelayResume outcome = RelayResume::kRefused;
  state_.resume_at_relay = [&](const std::string& id, std::string& error) {
    resumed_for = id;
    if (outcome == RelayResume::kRefused) error = "Relay resume rejected with SIP 403";
    return outcome;
  };
  answered("up");
  // A dial that was answered but not yet acknowledged cannot survive.
  auto ringing = std::make_unique<CallRuntime>();
  ringing->call_id = "ringing";
  ringing->client_dialog.emplace(DialogIdentity{});
  calls_.add(std::move(ringing));

  ASSERT_EQ(move(), TurnStep::kEndTurn);
  EXPECT_EQ(resumed_for, "up");
  EXPECT_TRUE(reported(3, 0, "Waiting for call transport: Relay resume rejected with SIP 403"));
  EXPECT_TRUE(state_.reconnecting);

  outcome = RelayResume::kResumed;
  reports_.clear();
  ASSERT_EQ(move(), TurnStep::kContinue) << error_;
  EXPECT_TRUE(reported(7, 408, "Call setup interrupted by network change"));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(find(far_.drain(), 0, "INVITE"));
  EXPECT_TRUE(reported(3, 0, "Updating call media for new network"));

  outcome = RelayResume::kEndSession;
  state_.reconnecting = true;
  EXPECT_EQ(move(), TurnStep::kEndSession);
}

// A probe that fails: without anything to keep the calls, a retry a
// second later; on a hosted account the calls wait for the transport.
TEST_F(NetworkMoveTest, ProbeFailureRetriesOrKeepsTheCalls) {
  answered();
  network_.generation = 1;
  flow_.host = "";  // no address to probe
  EXPECT_EQ(move(), TurnStep::kEndTurn);
  EXPECT_TRUE(reports_.empty());
  EXPECT_FALSE(state_.reconnecting);
  EXPECT_EQ(state_.retry_not_before, now_ + 1s);
  EXPECT_TRUE(error_.empty());

  account_.hosted_profile = true;
  EXPECT_EQ(move(), TurnStep::kEndTurn);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].text.rfind("Waiting for call transport: ", 0), 0u) << reports_[0].text;
  EXPECT_TRUE(state_.reconnecting);
  EXPECT_EQ(call().transport_wait_deadline, now_ + 45s);
}

}  // namespace
}  // namespace quillon::sip
