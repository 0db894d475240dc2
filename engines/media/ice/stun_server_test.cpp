// The STUN client side of the transport against a real STUN server (coturn).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>

#include "engines/media/ice/testing/loopback_ice_transport.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

namespace peers = ::quillon::testing;
using Clock = std::chrono::steady_clock;

// coturn as a plain STUN server on 127.0.0.1.
class Coturn {
 public:
  bool start(std::string& error) {
    port_ = peers::free_port();
    const std::string dir = dir_.path().string();
    if (!process_.start({"turnserver", "-n", "--listening-ip", "127.0.0.1", "--listening-port",
                         std::to_string(port_), "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
                         "--relay-threads", "1", "--simple-log", "--log-file", dir + "/turn.log",
                         "--pidfile", dir + "/turn.pid", "--userdb", dir + "/turndb"},
                        dir_.path() / "stdout.log", error)) {
      return false;
    }
    if (!peers::wait_for_udp_port(port_, std::chrono::seconds(10))) {
      error = "coturn did not listen: " + peers::read_text(dir_.path() / "stdout.log");
      return false;
    }
    return true;
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }

 private:
  peers::TempDir dir_{"quillon-coturn"};
  peers::PeerProcess process_;
  int port_ = 0;
};

StunServerRequest request_to(uint16_t port, uint32_t timeout_ms = 200, uint32_t attempts = 3) {
  StunServerRequest r;
  r.host = "127.0.0.1";
  r.port = port;
  r.component = 1;
  r.initial_timeout_ms = timeout_ms;
  r.attempts = attempts;
  return r;
}

TEST(StunServer, LearnsTheServerReflexiveAddressFromCoturn) {
  Coturn coturn;
  std::string error;
  ASSERT_TRUE(coturn.start(error)) << error;
  for (const bool mux : {true, false}) {
    testing::LoopbackIceTransport transport;
    ASSERT_TRUE(transport.open(mux));
    for (uint16_t component = 1; component <= (mux ? 1 : 2); ++component) {
      StunServerRequest r = request_to(coturn.port());
      r.component = component;
      StunBindingResult result;
      // The server needs a moment after it binds; allow the retransmissions.
      ASSERT_EQ(transport.gather_stun(r, &result), 0);
      EXPECT_EQ(result.mapped_address.family, 1);
      EXPECT_EQ(result.mapped_address.port, transport.local_port(component));
      const uint8_t loopback[4] = {127, 0, 0, 1};
      EXPECT_EQ(std::memcmp(result.mapped_address.address.data(), loopback, 4), 0);
      EXPECT_GE(result.attempts_used, 1u);
    }
    EXPECT_GE(transport.counters().stun_responses_accepted, mux ? 1u : 2u);
    EXPECT_EQ(transport.counters().stun_timeouts, 0u);
  }
}

TEST(StunServer, TimesOutRetransmittingWithDoubledWaits) {
  testing::LoopbackIceTransport transport;
  ASSERT_TRUE(transport.open(true));
  const uint16_t silent = static_cast<uint16_t>(peers::free_port());
  StunBindingResult result;
  const auto began = Clock::now();
  EXPECT_EQ(transport.gather_stun(request_to(silent, 50, 3), &result), kStunIoTimeout);
  const auto took = Clock::now() - began;
  EXPECT_GE(took, std::chrono::milliseconds(340));  // 50 + 100 + 200
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(transport.counters().stun_requests_sent, 3u);
  EXPECT_EQ(transport.counters().stun_timeouts, 1u);
}

TEST(StunServer, BusyInterruptedAndClosedTransactions) {
  testing::LoopbackIceTransport transport;
  ASSERT_TRUE(transport.open(true));
  const uint16_t silent = static_cast<uint16_t>(peers::free_port());
  StunBindingResult result;
  StunServerRequest rtcp = request_to(silent);
  rtcp.component = 2;
  EXPECT_EQ(transport.gather_stun(rtcp, &result), kStunIoBadArgument);

  // An interrupt set before the transaction ends the next one unsent.
  transport.interrupt_ice_checks();
  EXPECT_EQ(transport.gather_stun(request_to(silent), &result), kStunIoInterrupted);
  EXPECT_EQ(transport.counters().stun_requests_sent, 0u);

  auto first = std::async(std::launch::async, [&] {
    StunBindingResult r;
    return transport.gather_stun(request_to(silent, 8000, 7), &r);
  });
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (transport.counters().stun_requests_sent == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(transport.gather_stun(request_to(silent), &result), kStunIoBusy);
  const auto began = Clock::now();
  transport.interrupt_ice_checks();
  EXPECT_EQ(first.get(), kStunIoInterrupted);
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(500));

  auto closing = std::async(std::launch::async, [&] {
    StunBindingResult r;
    return transport.gather_stun(request_to(silent, 8000, 7), &r);
  });
  while (transport.counters().stun_requests_sent < 2 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  transport.close();
  EXPECT_EQ(closing.get(), kStunIoNotReserved);
}

}  // namespace
}  // namespace quillon::media
