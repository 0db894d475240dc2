// The ICE path, STUN and ZRTP through the exports: two of our sessions on
// 127.0.0.1, coturn as STUN server.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "engines/media/session/far_end.h"
#include "engines/media/session/qv_owned_media.h"
#include "engines/media/session/session_test_support.h"
#include "tests/peers/peer_process.h"

namespace quillon::media::testing {
namespace {

uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

qv_owned_media_ice_candidate host(const char* address, uint16_t port, uint16_t component = 1) {
  qv_owned_media_ice_candidate c{};
  c.size = sizeof(c);
  c.type = 0;
  c.foundation = "1";
  c.address = address;
  c.priority = 2130706431u - component;
  c.component = component;
  c.port = port;
  return c;
}

struct IceSide {
  IceSide(int32_t id, uint32_t mux) : id(id) {
    const qv_owned_media_reserve_config r = reserve_record(id, 0, mux);
    reserved = qv_owned_media_session_reserve(&r, &session, &rtp, &rtcp);
  }
  ~IceSide() { qv_owned_media_session_destroy(session); }
  // A record with our own candidates and the given remote ones.
  qv_owned_media_ice_config config(const std::vector<qv_owned_media_ice_candidate>& remote, uint32_t role,
                                   uint32_t mux) {
    local = {host("127.0.0.1", rtp, 1)};
    if (mux == 0) local.push_back(host("127.0.0.1", rtcp, 2));
    remote_list = remote;
    qv_owned_media_ice_config c{};
    c.size = sizeof(c);
    c.local_ufrag = role == 0 ? "ufA1" : "ufB2";
    c.local_password = role == 0 ? "passwordAAAAAAAAAAAAAAAA" : "passwordBBBBBBBBBBBBBBBB";
    c.remote_ufrag = role == 0 ? "ufB2" : "ufA1";
    c.remote_password = role == 0 ? "passwordBBBBBBBBBBBBBBBB" : "passwordAAAAAAAAAAAAAAAA";
    c.local_candidates = local.data();
    c.local_candidate_count = local.size();
    c.remote_candidates = remote_list.data();
    c.remote_candidate_count = remote_list.size();
    c.tie_breaker = role == 0 ? 0x1111 : 0x2222;
    c.role = role;
    c.rtcp_mux = mux;
    return c;
  }
  int32_t id;
  qv_owned_media_session* session = nullptr;
  uint16_t rtp = 0, rtcp = 0;
  int reserved = -1;
  std::vector<qv_owned_media_ice_candidate> local;
  std::vector<qv_owned_media_ice_candidate> remote_list;
};

TEST(MediaSessionIce, RefusesBadConfigurations) {
  IceSide side(7201, 1);
  IceSide nomux(7202, 0);
  ASSERT_EQ(side.reserved, 0);
  ASSERT_EQ(nomux.reserved, 0);
  const std::string u256(256, 'u'), u257(257, 'u');
  const std::vector<qv_owned_media_ice_candidate> peer = {host("127.0.0.1", 40100)};
  std::vector<qv_owned_media_ice_candidate> many(65, host("127.0.0.1", 40100));
  qv_owned_media_ice_candidate relayed = host("127.0.0.1", 40100);
  relayed.type = 3;
  relayed.related_address = "127.0.0.1";
  relayed.related_port = 40200;
  struct Case {
    const char* name;
    std::function<void(qv_owned_media_ice_config&, IceSide&)> change;
  } cases[] = {
      {"size 80", [](auto& c, auto&) { c.size = 80; }},
      {"ufrag of 3", [](auto& c, auto&) { c.local_ufrag = "abc"; }},
      {"password of 21", [](auto& c, auto&) { c.remote_password = "aaaaaaaaaaaaaaaaaaaaa"; }},
      {"ufrag of 257", [&](auto& c, auto&) { c.local_ufrag = u257.c_str(); }},
      {"ufrag with -", [](auto& c, auto&) { c.remote_ufrag = "ab-cd"; }},
      {"password with =", [](auto& c, auto&) { c.local_password = "passwordAAAAAAAAAAAAAA=="; }},
      {"no password", [](auto& c, auto&) { c.local_password = nullptr; }},
      {"host port not ours", [](auto&, auto& s) { s.local[0].port = static_cast<uint16_t>(s.rtp + 1); }},
      {"component 2 with rtcp-mux", [](auto&, auto& s) { s.remote_list[0].component = 2; }},
      {"IPv6 on an IPv4 session", [](auto&, auto& s) { s.remote_list[0].address = "::1"; }},
      {"local relayed", [&](auto&, auto& s) { s.local[0] = relayed, s.local[0].port = s.rtp; }},
      {"65 remote candidates", [&](auto& c, auto&) { c.remote_candidates = many.data(), c.remote_candidate_count = 65; }},
      {"no local candidates", [](auto& c, auto&) { c.local_candidate_count = 0; }},
      {"zero tie-breaker", [](auto& c, auto&) { c.tie_breaker = 0; }},
      {"role 2", [](auto& c, auto&) { c.role = 2; }},
      {"rtcp-mux differs", [](auto& c, auto&) { c.rtcp_mux = 0; }},
      {"priority 2^31", [](auto&, auto& s) { s.remote_list[0].priority = 0x80000000u; }},
      {"foundation of 33", [](auto&, auto& s) { s.remote_list[0].foundation = "123456789012345678901234567890123"; }},
      {"related port without address", [](auto&, auto& s) { s.remote_list[0].related_port = 9; }},
      {"reserved field", [](auto&, auto& s) { s.remote_list[0].reserved = 1; }},
  };
  for (const Case& k : cases) {
    qv_owned_media_ice_config c = side.config(peer, 0, 1);
    k.change(c, side);
    EXPECT_EQ(qv_owned_media_session_configure_ice(side.session, &c), -600) << k.name;
  }
  // Without rtcp-mux each list needs a component-2 candidate.
  qv_owned_media_ice_config c = nomux.config(peer, 0, 0);
  EXPECT_EQ(qv_owned_media_session_configure_ice(nomux.session, &c), -600);
  // 256 characters pass, a remote relayed candidate is fine, and a second
  // configuration is refused.
  c = side.config({host("127.0.0.1", 40100), relayed}, 0, 1);
  c.local_ufrag = u256.c_str();
  ASSERT_EQ(qv_owned_media_session_configure_ice(side.session, &c), 0);
  EXPECT_EQ(qv_owned_media_session_configure_ice(side.session, &c), -600);
  const qv_owned_media_activate_config a = activate_record("127.0.0.1", 40100, 40100);
  EXPECT_EQ(qv_owned_media_session_activate(side.session, &a), -602);
  EXPECT_EQ(qv_owned_media_session_select_rtcp_mux(side.session, 0), -602);
  qv_owned_media_ice_state state{};
  state.size = 12;
  EXPECT_EQ(qv_owned_media_session_step_ice(side.session, now_ms(), &state), -600);
  EXPECT_EQ(qv_owned_media_session_step_ice(nomux.session, now_ms(), &state), -600);
  state.size = 16;
  EXPECT_EQ(qv_owned_media_session_step_ice(nomux.session, now_ms(), &state), -610);
  EXPECT_EQ(qv_owned_media_session_cancel_ice(side.session), 0);
  EXPECT_EQ(qv_owned_media_session_step_ice(side.session, now_ms(), &state), -610);
  EXPECT_EQ(qv_owned_media_session_cancel_ice(nullptr), -600);
}

// Stepped every 20 ms, as the call code does; media starts in the one step
// that reports connected now.
TEST(MediaSessionIce, TwoSessionsConnectAndMediaStartsInTheConnectingStep) {
  LogCapture log;
  IceSide a(7211, 1), b(7212, 1);
  ASSERT_EQ(a.reserved, 0);
  ASSERT_EQ(b.reserved, 0);
  qv_owned_media_ice_config ca = a.config({host("127.0.0.1", b.rtp)}, 0, 1);
  qv_owned_media_ice_config cb = b.config({host("127.0.0.1", a.rtp)}, 1, 1);
  ASSERT_EQ(qv_owned_media_session_configure_ice(a.session, &ca), 0);
  ASSERT_EQ(qv_owned_media_session_configure_ice(b.session, &cb), 0);
  const qv_owned_media_activate_config media = activate_record("127.0.0.1", 9, 9);
  ASSERT_EQ(qv_owned_media_session_prepare_ice_media(a.session, &media), 0);
  ASSERT_EQ(qv_owned_media_session_prepare_ice_media(b.session, &media), 0);
  EXPECT_EQ(qv_owned_media_session_prepare_ice_media(a.session, &media), -600);  // already prepared

  IceSide* sides[] = {&a, &b};
  int connected_step[2] = {-1, -1};
  for (int step = 0; step < 500 && (connected_step[0] < 0 || connected_step[1] < 0); ++step) {
    for (int i = 0; i < 2; ++i) {
      const std::string active = "owned Windows audio active call=" + std::to_string(sides[i]->id);
      const size_t before = log.count(active);
      qv_owned_media_ice_state state{};
      state.size = sizeof(state);
      ASSERT_EQ(qv_owned_media_session_step_ice(sides[i]->session, now_ms(), &state), 0);
      ASSERT_NE(state.state, 3u) << log.text();
      if (state.connected_now == 1) {
        EXPECT_EQ(state.state, 2u);
        EXPECT_EQ(connected_step[i], -1);
        connected_step[i] = step;
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(log.count(active), 1u);
      } else {
        EXPECT_EQ(log.count(active), before) << "media started outside the connecting step";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(connected_step[0], 0);
  ASSERT_GE(connected_step[1], 0);
  for (int step = 0; step < 10; ++step) {
    for (IceSide* s : sides) {
      qv_owned_media_ice_state state{};
      state.size = sizeof(state);
      ASSERT_EQ(qv_owned_media_session_step_ice(s->session, now_ms(), &state), 0);
      EXPECT_EQ(state.state, 2u);
      EXPECT_EQ(state.connected_now, 0u);
    }
  }
  EXPECT_EQ(log.count("owned Windows audio active call=7211"), 1u);
  EXPECT_EQ(qv_owned_media_session_prepare_ice_media(a.session, &media), -600);  // connected
  // A renegotiation on the connected run restarts audio once more.
  ASSERT_EQ(qv_owned_media_session_reconfigure_ice_media(a.session, &media), 0);
  EXPECT_EQ(log.count("owned Windows audio active call=7211"), 2u);
  // Audio flows over the selected pair.
  char stats[4096];
  ASSERT_TRUE(wait_until(
      [&] {
        qv_owned_media_copy_audio_stats_json(7212, stats, sizeof(stats));
        return std::string(stats).find("\"rxPackets\":0,") == std::string::npos;
      },
      std::chrono::seconds(10)))
      << stats;
}

// The call code ends its ICE thread by interrupting the check it waits on.
TEST(MediaSessionIce, InterruptEndsABlockedCheckWithinHalfASecond) {
  IceSide a(7221, 1);
  FarEnd silent;  // takes the checks and never answers
  qv_owned_media_ice_config c = a.config({host("127.0.0.1", silent.port())}, 0, 1);
  ASSERT_EQ(qv_owned_media_session_configure_ice(a.session, &c), 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::thread ice([&] {
    while (!stop) {
      qv_owned_media_ice_state state{};
      state.size = sizeof(state);
      if (qv_owned_media_session_step_ice(a.session, now_ms(), &state) != 0 || state.state >= 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    finished = true;
  });
  ASSERT_TRUE(wait_until([&] { return silent.count() > 0; }, std::chrono::seconds(10)));
  const auto asked = std::chrono::steady_clock::now();
  stop = true;
  while (!finished) {
    qv_owned_media_session_interrupt_ice_checks(a.session);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto took = std::chrono::steady_clock::now() - asked;
  ice.join();
  EXPECT_LT(took, std::chrono::milliseconds(500));
  qv_owned_media_session_interrupt_ice_checks(nullptr);
}

TEST(MediaSessionIce, GathersItsPublicAddressFromCoturn) {
  quillon::testing::TempDir dir("quillon-coturn");
  const int port = quillon::testing::free_port();
  const std::string d = dir.path().string();
  quillon::testing::PeerProcess coturn;
  std::string error;
  ASSERT_TRUE(coturn.start({"turnserver", "-n", "--listening-ip", "127.0.0.1", "--listening-port",
                            std::to_string(port), "--stun-only", "--no-cli", "--no-tls", "--no-dtls", "--relay-threads",
                            "1", "--simple-log", "--log-file", d + "/turn.log", "--pidfile", d + "/turn.pid",
                            "--userdb", d + "/turndb"},
                           dir.path() / "stdout.log", error))
      << error;
  ASSERT_TRUE(quillon::testing::wait_for_udp_port(port, std::chrono::seconds(10)));
  IceSide a(7231, 0);
  char address[64];
  uint16_t mapped = 0;
  ASSERT_EQ(qv_owned_media_session_gather_stun(a.session, "127.0.0.1", static_cast<uint16_t>(port), 1, address,
                                               sizeof(address), &mapped),
            0);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(mapped, a.rtp);
  ASSERT_EQ(qv_owned_media_session_gather_stun(a.session, "127.0.0.1", static_cast<uint16_t>(port), 2, address,
                                               sizeof(address), &mapped),
            0);
  EXPECT_EQ(mapped, a.rtcp);
  char tiny[9];  // "127.0.0.1" needs 10 bytes
  EXPECT_EQ(qv_owned_media_session_gather_stun(a.session, "127.0.0.1", static_cast<uint16_t>(port), 1, tiny,
                                               sizeof(tiny), &mapped),
            -600);
  EXPECT_EQ(qv_owned_media_session_gather_stun(a.session, "", 3478, 1, address, sizeof(address), &mapped), -600);
  coturn.stop();
  // Nobody answers: the transport's own code comes back.
  const int code = qv_owned_media_session_gather_stun(a.session, "127.0.0.1", static_cast<uint16_t>(port), 1,
                                                      address, sizeof(address), &mapped);
  EXPECT_LT(code, 0);
  EXPECT_GT(code, -600);
}

std::string json_text(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  const size_t from = at + marker.size();
  return json.substr(from, json.find('"', from) - from);
}

std::string security_json(int32_t call_id) {
  const size_t size = qv_owned_media_copy_security_json(call_id, nullptr, 0);
  std::string text(size, '\0');
  qv_owned_media_copy_security_json(call_id, text.data(), size);
  text.resize(size - 1);
  return text;
}

TEST(MediaSessionIce, ZrtpAgreesOnOneSasAndRefusesAWrongOne) {
  quillon::testing::TempDir dir("quillon-session-zrtp");
  IceSide a(7241, 1), b(7242, 1);
  char hashes_a[512], hashes_b[512], error[256];
  EXPECT_EQ(qv_owned_media_session_prepare_zrtp(a.session, (dir.path() / "a.zid").c_str(), hashes_a, 159, error,
                                                sizeof(error)),
            -600);
  ASSERT_EQ(qv_owned_media_session_prepare_zrtp(a.session, (dir.path() / "a.zid").c_str(), hashes_a,
                                                sizeof(hashes_a), error, sizeof(error)),
            0)
      << error;
  ASSERT_EQ(qv_owned_media_session_prepare_zrtp(b.session, (dir.path() / "b.zid").c_str(), hashes_b,
                                                sizeof(hashes_b), error, sizeof(error)),
            0)
      << error;
  EXPECT_NE(std::string(hashes_a).find('\n'), std::string::npos);
  ASSERT_EQ(qv_owned_media_session_set_zrtp_hashes(a.session, hashes_b, error, sizeof(error)), 0) << error;
  ASSERT_EQ(qv_owned_media_session_set_zrtp_hashes(b.session, hashes_a, error, sizeof(error)), 0) << error;
  const qv_owned_media_activate_config to_b = activate_record("127.0.0.1", b.rtp, b.rtp);
  const qv_owned_media_activate_config to_a = activate_record("127.0.0.1", a.rtp, a.rtp);
  ASSERT_EQ(qv_owned_media_session_activate(a.session, &to_b), 0);
  ASSERT_EQ(qv_owned_media_session_activate(b.session, &to_a), 0);
  ASSERT_TRUE(wait_until([&] { return !json_text(security_json(7241), "zrtpSas").empty() &&
                                      !json_text(security_json(7242), "zrtpSas").empty(); },
                         std::chrono::seconds(20)))
      << security_json(7241) << " " << security_json(7242);
  const std::string sas = json_text(security_json(7241), "zrtpSas");
  EXPECT_EQ(json_text(security_json(7242), "zrtpSas"), sas);
  EXPECT_EQ(qv_owned_media_session_security_error(a.session, error, sizeof(error)), 0);
  EXPECT_EQ(qv_owned_media_verify_zrtp_sas(7241, "zzzz", 1), -604);
  EXPECT_EQ(qv_owned_media_verify_zrtp_sas(7241, sas.c_str(), 2), -600);
  EXPECT_EQ(qv_owned_media_verify_zrtp_sas(7999, sas.c_str(), 1), -604);
  EXPECT_EQ(qv_owned_media_verify_zrtp_sas(7241, sas.c_str(), 1), 0);
  EXPECT_NE(security_json(7241).find("\"zrtpVerified\":true"), std::string::npos) << security_json(7241);
  // An unknown call has "{}"; a short buffer still gets the full size back.
  char small[2];
  EXPECT_EQ(qv_owned_media_copy_security_json(7999, small, sizeof(small)), 3u);
  EXPECT_STREQ(small, "{");
}

}  // namespace
}  // namespace quillon::media::testing
