// The transport's STUN wiring: an ICE connectivity check between two
// transports on loopback, answered from the socket worker.

#include <gtest/gtest.h>

#include <atomic>

#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/transport_test_support.h"

namespace quillon::media {
namespace {

using testing::eventually;
using testing::loopback_config;
using testing::PacketSink;
using testing::UdpProbe;

struct Reported {
  std::atomic<int> count{0};
  std::atomic<uint16_t> source_port{0};
  static int callback(void* context, const IncomingIceCheck& check) {
    auto* self = static_cast<Reported*>(context);
    self->source_port = check.source.port;
    self->count++;
    return 0;
  }
};

TEST(OwnedUdpTransportIce, AnswersAndRunsConnectivityChecks) {
  const IceCredentials a_creds{"aaaa", "apassword0123456789012x"};
  const IceCredentials b_creds{"bbbb", "bpassword0123456789012x"};
  PacketSink sink_a, sink_b;
  OwnedUdpTransportSession a, b;
  ASSERT_EQ(a.reserve(loopback_config(600, true), sink_a.callbacks()), 0);
  ASSERT_EQ(b.reserve(loopback_config(601, true), sink_b.callbacks()), 0);

  Reported reported;
  IceAnsweringConfig answering;
  answering.local_ufrag = a_creds.ufrag;
  answering.local_password = a_creds.password;
  answering.remote_ufrag = b_creds.ufrag;
  answering.role = kIceRoleControlled;
  answering.tie_breaker = 1;
  answering.callback_context = &reported;
  answering.callback = Reported::callback;
  EXPECT_EQ(OwnedUdpTransportSession().enable_ice_answering(answering), kTransportNotReserved);
  ASSERT_EQ(a.enable_ice_answering(answering), 0);
  EXPECT_EQ(a.select_rtcp_mux(false), kTransportBadArgument);  // ICE is configured

  IceCheckTransaction check;
  check.remote_host = "127.0.0.1";
  check.remote_port = a.local_rtp_port();
  check.component = 1;
  check.request.local = b_creds;
  check.request.remote = a_creds;
  check.request.role = kIceRoleControlling;
  check.request.tie_breaker = 2;
  check.request.priority = 0x6E0001FF;
  check.initial_timeout_ms = 100;
  check.attempts = 5;
  IceCheckOutcome outcome;
  ASSERT_EQ(b.run_ice_check(check, &outcome), 0);
  EXPECT_EQ(outcome.mapped_address.port, b.local_rtp_port());
  EXPECT_EQ(outcome.error_code, 0u);
  ASSERT_TRUE(eventually([&] { return reported.count == 1; }));
  EXPECT_EQ(reported.source_port, b.local_rtp_port());

  OwnedUdpTransportStats sa = a.stats(), sb = b.stats();
  EXPECT_EQ(sa.ice_requests_accepted, 1u);
  EXPECT_EQ(sa.ice_responses_sent, 1u);
  EXPECT_EQ(sa.ice_requests_reported, 1u);
  EXPECT_EQ(sb.ice_check_successes, 1u);
  EXPECT_EQ(sb.stun_responses_accepted, 1u);

  // Component 2 does not exist with rtcp-mux.
  check.component = 2;
  EXPECT_EQ(b.run_ice_check(check, &outcome), kTransportBadArgument);

  // An interrupt set beforehand ends the next check at once.
  check.component = 1;
  b.interrupt_ice_checks();
  EXPECT_EQ(b.run_ice_check(check, &outcome), kTransportInterrupted);
}

TEST(OwnedUdpTransportIce, CloseEndsAWaitingCheckPromptly) {
  UdpProbe silent;
  PacketSink sink;
  OwnedUdpTransportSession t;
  ASSERT_EQ(t.reserve(loopback_config(610, true), sink.callbacks()), 0);
  IceCheckTransaction check;
  check.remote_host = "127.0.0.1";
  check.remote_port = silent.port();
  check.request.local = {"bbbb", "bpassword0123456789012x"};
  check.request.remote = {"aaaa", "apassword0123456789012x"};
  check.request.priority = 1;
  check.initial_timeout_ms = 5000;
  check.attempts = 3;
  std::atomic<int> result{1};
  std::thread waiter([&] {
    IceCheckOutcome outcome;
    result = t.run_ice_check(check, &outcome);
  });
  bool sent = !silent.receive(2000).empty();
  auto before = std::chrono::steady_clock::now();
  t.close();
  waiter.join();
  EXPECT_TRUE(sent);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_TRUE(result == kTransportNotReserved || result == kTransportInterrupted) << result;
}

}  // namespace
}  // namespace quillon::media
