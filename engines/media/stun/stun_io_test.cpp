#include "engines/media/stun/stun_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

namespace quillon::media {
namespace {

using namespace std::chrono_literals;

UdpPeer peer(uint16_t port) {
  UdpPeer p;
  EXPECT_EQ(resolve_udp_peer("127.0.0.1", port, 0, p), 0);
  return p;
}

// StunIo over a recording wire: every send is kept, answers are fed back in.
struct Wire {
  struct Sent {
    uint16_t component;
    UdpPeer to;
    StunBytes bytes;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Sent> sent;
  std::atomic<bool> reserved{true};
  bool mux = false;
  std::vector<IncomingIceCheck> reported;
  StunIo io{StunIoHooks{
      [this](uint16_t c, const UdpPeer& to, const uint8_t* b, size_t n) {
        std::lock_guard lock(mutex);
        sent.push_back({c, to, StunBytes(b, b + n)});
        cv.notify_all();
        return 0;
      },
      [this] { return reserved.load(); },
      [this] { return mux; },
      [](uint16_t c) { return static_cast<uint16_t>(c == 1 ? 5000 : 5001); },
      [](const std::string& host, uint16_t port, UdpPeer& out) {
        return resolve_udp_peer(host, port, 0, out);
      }}};

  Sent wait_sent(size_t count) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 3s, [&] { return sent.size() >= count; });
    EXPECT_GE(sent.size(), count);
    return sent.size() >= count ? sent[count - 1] : Sent{};
  }
};

StunTransactionId id_of(const StunBytes& m) {
  StunTransactionId id;
  std::memcpy(id.data(), m.data() + 8, 12);
  return id;
}

StunBytes server_answer(const StunBytes& request, bool fingerprint, bool break_fingerprint = false) {
  StunBindingSuccess s;
  s.transaction_id = id_of(request);
  s.mapped_address = {1, 40000, {192, 0, 2, 7}};
  s.fingerprint = fingerprint;
  StunBytes m = build_stun_binding_success(s);
  if (break_fingerprint) m.back() ^= 1;
  return m;
}

StunServerRequest server(uint16_t port = 3478) {
  StunServerRequest r;
  r.host = "127.0.0.1";
  r.port = port;
  r.initial_timeout_ms = 2000;
  r.attempts = 2;
  return r;
}

TEST(StunIo, ServerAnswersAreMatchedByEndpointIdAndFingerprint) {
  Wire w;
  StunBindingResult result;
  auto gather = std::async(std::launch::async, [&] { return w.io.gather_stun(server(), &result); });
  const Wire::Sent request = w.wait_sent(1);
  StunMessage m;
  ASSERT_EQ(parse_stun_message(request.bytes.data(), request.bytes.size(), &m), 0);
  EXPECT_TRUE(m.has_fingerprint);
  EXPECT_FALSE(m.has_username || m.has_priority);

  // Another port of the server's host, a broken FINGERPRINT and an error answer are ignored.
  w.io.on_stun_datagram(server_answer(request.bytes, true).data(), server_answer(request.bytes, true).size(),
                        peer(3479), 1);
  const StunBytes broken = server_answer(request.bytes, true, true);
  w.io.on_stun_datagram(broken.data(), broken.size(), peer(3478), 1);
  StunBindingError e;
  e.transaction_id = id_of(request.bytes);
  e.error_code = 400;
  const StunBytes error = build_stun_binding_error(e);
  w.io.on_stun_datagram(error.data(), error.size(), peer(3478), 1);
  EXPECT_EQ(w.io.counters().stun_messages_ignored, 3u);
  // An answer without FINGERPRINT completes it.
  const StunBytes plain = server_answer(request.bytes, false);
  w.io.on_stun_datagram(plain.data(), plain.size(), peer(3478), 1);
  ASSERT_EQ(gather.get(), 0);
  EXPECT_EQ(result.mapped_address.port, 40000);
  EXPECT_EQ(result.attempts_used, 1u);
  EXPECT_EQ(w.io.counters().stun_responses_accepted, 1u);

  StunServerRequest rtcp = server();
  rtcp.component = 2;
  w.mux = true;
  EXPECT_EQ(w.io.gather_stun(rtcp, &result), kStunIoBadArgument);
}

TEST(StunIo, RetransmitsWithDoublingWaits) {
  // Measured on the waits between sends with a short first timeout.
  Wire w;
  StunServerRequest r = server();
  r.initial_timeout_ms = 20;
  r.attempts = 4;
  StunBindingResult result;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(w.io.gather_stun(r, &result), kStunIoTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 20ms + 40ms + 80ms + 160ms);
  EXPECT_EQ(w.sent.size(), 4u);
  EXPECT_EQ(w.io.counters().stun_timeouts, 1u);
}

int record(void* context, const IncomingIceCheck& check) {
  static_cast<Wire*>(context)->reported.push_back(check);
  return 0;
}

IceAnsweringConfig answering(Wire& w, uint32_t role, uint64_t tie) {
  IceAnsweringConfig c;
  c.local_ufrag = "bob1";
  c.local_password = "bobpassword01234567890a";
  c.remote_ufrag = "alic";
  c.role = role;
  c.tie_breaker = tie;
  c.callback_context = &w;
  c.callback = &record;
  return c;
}

StunBytes peer_check(uint32_t role, uint64_t tie) {
  IceCheckRequest r;
  r.transaction_id = {9, 9, 9};
  r.local = {"alic", "alicepassword0123456789"};
  r.remote = {"bob1", "bobpassword01234567890a"};
  r.role = role;
  r.tie_breaker = tie;
  r.priority = 1000;
  return build_ice_check_request(r);
}

TEST(StunIo, AnswersPeerChecksAndResolvesRoleConflicts) {
  Wire w;
  const StunBytes check = peer_check(kIceRoleControlling, 10);
  w.io.on_stun_datagram(check.data(), check.size(), peer(6000), 1);
  EXPECT_EQ(w.io.counters().ice_requests_dropped, 1u);  // no credentials yet

  // Controlling with the larger tie-breaker: 487, not reported.
  ASSERT_EQ(w.io.enable_ice_answering(answering(w, kIceRoleControlling, 20)), 0);
  w.io.on_stun_datagram(check.data(), check.size(), peer(6000), 1);
  StunMessage m;
  const Wire::Sent conflict = w.wait_sent(1);
  ASSERT_EQ(parse_stun_message(conflict.bytes.data(), conflict.bytes.size(), &m), 0);
  EXPECT_EQ(m.type, kStunBindingErrorResponse);
  EXPECT_EQ(m.error_code, 487);
  EXPECT_EQ(m.reason, "Role Conflict");
  EXPECT_TRUE(w.reported.empty());

  // Controlling with the smaller one: success, our role switches, reported with action 1.
  ASSERT_EQ(w.io.set_ice_answer_role(kIceRoleControlling), 0);
  w.io.disable_ice_answering();
  ASSERT_EQ(w.io.enable_ice_answering(answering(w, kIceRoleControlling, 5)), 0);
  w.io.on_stun_datagram(check.data(), check.size(), peer(6000), 1);
  const Wire::Sent ok = w.wait_sent(2);
  ASSERT_EQ(parse_stun_message(ok.bytes.data(), ok.bytes.size(), &m), 0);
  EXPECT_EQ(m.type, kStunBindingSuccess);
  EXPECT_EQ(m.mapped_address.port, 6000);
  EXPECT_TRUE(same_udp_peer(ok.to, peer(6000)));
  ASSERT_EQ(w.reported.size(), 1u);
  EXPECT_EQ(w.reported[0].role_action, 1);
  EXPECT_EQ(w.reported[0].switched_to_role, kIceRoleControlled);
  EXPECT_EQ(w.reported[0].local_port, 5000);
  EXPECT_EQ(w.reported[0].priority, 1000u);
  // The same check again finds us controlled: no conflict any more.
  w.io.on_stun_datagram(check.data(), check.size(), peer(6000), 1);
  ASSERT_EQ(w.reported.size(), 2u);
  EXPECT_EQ(w.reported[1].role_action, 0);
  EXPECT_EQ(w.io.counters().role_conflicts, 2u);

  w.io.disable_ice_answering();
  EXPECT_EQ(w.io.set_ice_answer_role(kIceRoleControlled), kStunIoBadArgument);
}

TEST(StunIo, IceCheckAnswersAreAuthenticated) {
  Wire w;
  IceCheckTransaction t;
  t.remote_host = "127.0.0.1";
  t.remote_port = 6000;
  t.request.local = {"alic", "alicepassword0123456789"};
  t.request.remote = {"bob1", "bobpassword01234567890a"};
  t.request.priority = 1000;
  t.request.tie_breaker = 3;
  t.initial_timeout_ms = 2000;
  t.attempts = 1;
  IceCheckOutcome outcome;
  auto check = std::async(std::launch::async, [&] { return w.io.run_ice_check(t, &outcome); });
  const Wire::Sent sent = w.wait_sent(1);
  StunMessage request;
  ASSERT_EQ(check_ice_request(sent.bytes.data(), sent.bytes.size(), t.request.remote, "alic",
                              kIceRoleControlled, 9, &request),
            0);
  // Signed with the wrong password: rejected, the check keeps waiting.
  const StunBytes forged = build_ice_check_success(request, {1, 1, {1}}, {"bob1", "wrongpassword0123456789"});
  w.io.on_stun_datagram(forged.data(), forged.size(), peer(6000), 1);
  EXPECT_EQ(w.io.counters().ice_responses_rejected, 1u);
  StunBindingError e;
  e.transaction_id = request.transaction_id;
  e.error_code = 403;
  e.reason = "Forbidden";
  e.integrity_key = ice_password_bytes(t.request.remote);
  e.fingerprint = true;
  const StunBytes forbidden = build_stun_binding_error(e);
  w.io.on_stun_datagram(forbidden.data(), forbidden.size(), peer(6000), 1);
  EXPECT_EQ(check.get(), kStunIoErrorAnswer);
  EXPECT_EQ(outcome.error_code, 403u);
}

}  // namespace
}  // namespace quillon::media
