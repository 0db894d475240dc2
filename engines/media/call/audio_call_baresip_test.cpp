// Our AudioCall behind call control, in calls with baresip through
// kamailio: baresip's auto-answer to our offer, and its dial answered by us.
// Its RTP must reach our media session in both.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sip/calls/audio_call_media.h"
#include "tests/calls/call_peer.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"

namespace quillon::media {
namespace {

using namespace std::chrono_literals;

std::string audio_stats(int32_t id) {
  char buffer[8192] = {};
  qv_owned_media_copy_audio_stats_json(id, buffer, sizeof(buffer));
  return buffer;
}

bool received_rtp(int32_t id, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = audio_stats(id);
    if (text.find("\"rxPackets\":") != std::string::npos && text.find("\"rxPackets\":0,") == std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(AudioCallBaresip, OurOfferToItsAutoAnswerAndItsDialAnsweredByUs) {
  testing::Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  testing::Baresip baresip({.user = "bob", .password = "bobpw", .registrar_port = kamailio.udp_port(),
                            .auto_answer = true});
  ASSERT_TRUE(baresip.start(error)) << error;

  storage::SipAccount account = testing::account_of(kamailio, "alice", "UDP");
  std::atomic<sip::AudioCallMedia*> last{nullptr};
  testing::CallPeer alice(account, [&](const storage::SipAccount& a) -> std::unique_ptr<sip::CallMedia> {
    auto media = std::make_unique<sip::AudioCallMedia>(a);
    last = media.get();
    return media;
  });
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe();

  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 10s, &call)) << alice.describe() << baresip.log_text();
  ASSERT_NE(last.load(), nullptr);
  const int32_t outgoing = last.load()->audio_call().media_id;
  EXPECT_TRUE(received_rtp(outgoing, 10s)) << audio_stats(outgoing) << baresip.log_text();
  alice.command(3, call);
  ASSERT_TRUE(alice.wait_call(6, 0, "Call ended", 3s));

  const size_t from = alice.report_count();
  ASSERT_TRUE(baresip.command("dial", "sip:alice@127.0.0.1", error)) << error;
  std::string incoming;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 10s, &incoming, from)) << alice.describe() << baresip.log_text();
  alice.command(1, incoming);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 5s, nullptr, from)) << alice.describe();
  const int32_t answered = last.load()->audio_call().media_id;
  EXPECT_NE(answered, outgoing);
  EXPECT_TRUE(received_rtp(answered, 10s)) << audio_stats(answered) << baresip.log_text();
  ASSERT_TRUE(baresip.command("hangup", "", error)) << error;
  EXPECT_TRUE(alice.wait_call(6, 200, "Remote ended call", 5s, nullptr, from)) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

}  // namespace
}  // namespace quillon::media
