// Our real call media against baresip through kamailio: after we hold the
// call and take it back, baresip plays what we send at once. Had our RTP
// started again from the numbers it had before the hold, baresip's jitter
// buffer would take the resumed packets for old ones and drop as many of them
// as went out before the hold.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "engines/media/codecs/test_tone.h"
#include "engines/media/session/qv_owned_media.h"
#include "platform/audio/audio_device.h"
#include "sip/calls/audio_call_media.h"
#include "tests/calls/call_peer.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Packets our current audio session sent (it starts again at each
// renegotiation); -1 while there is none.
long long packets_sent(int32_t media_id) {
  char buffer[8192] = {};
  qv_owned_media_copy_audio_stats_json(media_id, buffer, sizeof(buffer));
  const std::string text = buffer;
  const size_t at = text.find("\"txPackets\":");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + 12));
}

template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds timeout = 60s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(RtpResumeBaresip, ItPlaysWhatWeSendRightAfterTheResume) {
  // Our microphone is the 440 Hz source and our speaker the default sink;
  // baresip plays into sink_b and records the 660 Hz source.
  PulseDaemon pulse;
  std::string error;
  ASSERT_TRUE(pulse.start(error)) << error;
  Kamailio kamailio;
  ASSERT_TRUE(kamailio.start(error, 60s)) << error;
  BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  bob.audio_device = "alsa,pulse";
  Baresip baresip(bob);
  ::setenv("PULSE_SINK", "sink_b", 1);
  ::setenv("PULSE_SOURCE", "sine_b", 1);
  const bool started = baresip.start(error, 60s);
  ::unsetenv("PULSE_SINK");
  ::unsetenv("PULSE_SOURCE");
  ASSERT_TRUE(started) << error;
  std::atomic<sip::AudioCallMedia*> media{nullptr};
  CallPeer alice(account_of(kamailio, "alice", "UDP"), [&](const storage::SipAccount& a) {
    auto made = std::make_unique<sip::AudioCallMedia>(a);
    media = made.get();
    return std::unique_ptr<sip::CallMedia>(std::move(made));
  });
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe();
  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s, &call)) << alice.describe() << baresip.log_text();
  const int32_t id = media.load()->audio_call().media_id;

  // Enough sent before the hold that a stream started again would stay
  // unheard for a long while after the resume.
  constexpr long long kBeforeHold = 400;
  ASSERT_TRUE(wait_until([&] { return packets_sent(id) >= kBeforeHold; }, 120s)) << packets_sent(id);
  size_t from = alice.report_count();
  alice.command(5, call, 1);
  ASSERT_TRUE(alice.wait_call(4, 200, "Call held", 60s, nullptr, from)) << alice.describe();
  std::this_thread::sleep_for(500ms);  // what baresip had queued plays out
  from = alice.report_count();
  alice.command(5, call, 0);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s, nullptr, from)) << alice.describe();

  // Our tone in what baresip plays before we have sent as much as went out
  // before the hold, however slowly either side runs: the sound is read
  // first, the count after it.
  platform::AudioCapture played;
  ASSERT_TRUE(played.open("sink_b.monitor", {8000, 160, 1}, error)) << error;
  std::vector<int16_t> window(1600);
  double share = 0;
  long long sent = 0;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    for (size_t at = 0; at < window.size(); at += 160) {
      ASSERT_TRUE(played.read_frame(window.data() + at, error)) << error;
    }
    share = media::testing::tone_share(window, 8000, 440);
    sent = packets_sent(id);
    if (share > 0.5 || sent >= kBeforeHold) break;
  }
  EXPECT_GT(share, 0.5) << "after " << sent << " packets sent since the resume\n" << baresip.log_text();
  EXPECT_LT(sent, kBeforeHold);

  alice.command(3, call);
  EXPECT_TRUE(alice.wait_call(6, 0, "Call ended", 60s)) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

}  // namespace
}  // namespace quillon::testing
