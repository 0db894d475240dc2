// The ICE agent and the STUN client on the real UDP media transport.

#include "engines/media/ice/udp_transport_ice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engines/media/ice/ice_session.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

namespace peers = ::quillon::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

uint64_t steady_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

OwnedUdpTransportConfig transport_config(int32_t call_id, bool mux) {
  OwnedUdpTransportConfig c;
  c.call_id = call_id;
  c.media_kind = 0;
  c.bind_address = "127.0.0.1";
  c.rtcp_mux = mux;
  c.keepalive_interval_ms = 15000;
  return c;
}

IceAgentCandidate host(uint16_t component, uint16_t port) {
  IceAgentCandidate c;
  c.foundation = "host1";
  c.component = component;
  c.address = {1, port, {127, 0, 0, 1}};
  c.priority = ice_candidate_priority(kIceCandidateHost, 65535, component);
  return c;
}

struct Side {
  OwnedUdpTransportSession udp;
  UdpTransportIce ice{udp};
  OwnedIceSession session;
  IceAgentConfig config;
  std::atomic<bool> running{true};
  std::thread thread;

  Side(int32_t call_id, const std::string& ufrag, uint32_t role, uint64_t tie, bool mux) {
    EXPECT_EQ(udp.reserve(transport_config(call_id, mux), {}), 0);
    config.transport = &ice;
    config.local_ufrag = ufrag;
    config.local_password = ufrag + "password0123456789xyz";
    config.role = role;
    config.tie_breaker = tie;
    config.rtcp_mux = mux;
    config.local_candidates.push_back(host(1, udp.local_rtp_port()));
    if (!mux) config.local_candidates.push_back(host(2, udp.local_rtcp_port()));
  }
  ~Side() {
    running = false;
    if (thread.joinable()) thread.join();
  }
  void start(const Side& peer) {
    config.remote_ufrag = peer.config.local_ufrag;
    config.remote_password = peer.config.local_password;
    config.remote_candidates = peer.config.local_candidates;
    ASSERT_EQ(session.configure(config), 0);
    thread = std::thread([this] {
      while (running) {
        IceStepReport r;
        session.step(steady_ms(), &r);
        if (r.state == IceSessionState::failed || r.state == IceSessionState::cancelled) break;
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  bool wait_connected() {
    const auto deadline = Clock::now() + 5s;
    while (session.state() != IceSessionState::connected && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return session.state() == IceSessionState::connected;
  }
};

TEST(UdpTransportIce, TwoAgentsConnectOverTheMediaTransport) {
  for (const bool mux : {true, false}) {
    SCOPED_TRACE(mux);
    Side a(7101, "alic", kIceRoleControlling, 0xA000, mux);
    Side b(7102, "bobb", kIceRoleControlled, 0xB000, mux);
    a.start(b);
    b.start(a);
    ASSERT_TRUE(a.wait_connected());
    ASSERT_TRUE(b.wait_connected());
    // Media flows between the selected pair's ends.
    const uint8_t rtp[] = {0x80, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 1, 2, 3, 4};
    EXPECT_EQ(a.udp.send_packet(rtp, sizeof rtp, false), 0);
    const OwnedUdpTransportStats s = a.udp.stats();
    EXPECT_GT(s.ice_check_successes, 0u);
    EXPECT_GT(s.ice_responses_sent, 0u);
    EXPECT_GT(s.ice_requests_reported, 0u);
    EXPECT_EQ(s.nat_keepalives_sent, 0u);  // ICE keeps the path open itself
    a.session.cancel();
    EXPECT_EQ(a.udp.send_packet(rtp, sizeof rtp, false), kTransportNotPermitted);
  }
}

TEST(UdpTransportIce, CancelInterruptsACheckOnTheTransport) {
  Side a(7103, "alic", kIceRoleControlling, 0xA000, true);
  Side b(7104, "bobb", kIceRoleControlled, 0xB000, true);
  a.config.rc = 7;
  b.config.local_candidates[0].address.port = static_cast<uint16_t>(peers::free_port());
  a.start(b);
  const auto deadline = Clock::now() + 3s;
  while (a.udp.stats().ice_checks_sent == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(a.udp.stats().ice_checks_sent, 1u);
  const auto began = Clock::now();
  a.session.cancel();
  a.thread.join();
  EXPECT_LT(Clock::now() - began, 500ms);
  EXPECT_EQ(a.session.state(), IceSessionState::cancelled);
}

TEST(UdpTransportIce, TransportLearnsItsServerReflexiveAddressFromCoturn) {
  peers::TempDir dir("quillon-coturn");
  const int port = peers::free_port();
  peers::PeerProcess coturn;
  std::string error;
  const std::string d = dir.path().string();
  ASSERT_TRUE(coturn.start({"turnserver", "-n", "--listening-ip", "127.0.0.1", "--listening-port",
                            std::to_string(port), "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
                            "--relay-threads", "1", "--simple-log", "--log-file", d + "/turn.log",
                            "--pidfile", d + "/turn.pid", "--userdb", d + "/turndb"},
                           dir.path() / "stdout.log", error))
      << error;
  ASSERT_TRUE(peers::wait_for_udp_port(port, 10s)) << peers::read_text(dir.path() / "stdout.log");

  OwnedUdpTransportSession udp;
  ASSERT_EQ(udp.reserve(transport_config(7105, false), {}), 0);
  for (uint16_t component : {1, 2}) {
    StunServerRequest r;
    r.host = "127.0.0.1";
    r.port = static_cast<uint16_t>(port);
    r.component = component;
    r.initial_timeout_ms = 200;
    r.attempts = 3;
    StunBindingResult result;
    ASSERT_EQ(udp.gather_stun(r, &result), 0);
    EXPECT_EQ(result.mapped_address.port, component == 1 ? udp.local_rtp_port() : udp.local_rtcp_port());
    EXPECT_EQ(result.mapped_address.address[0], 127);
  }
  EXPECT_EQ(udp.stats().stun_responses_accepted, 2u);
}

}  // namespace
}  // namespace quillon::media
