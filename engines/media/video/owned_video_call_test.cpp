// A video call between two processes, one pipeline each: the test and a copy
// of this test program running the other side (a disabled test below,
// started with VPIPE_CALL_PEER_DIR). The sides trade their ports, SDP
// bodies and pictures' sizes through files in a scratch folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engines/media/call/audio_call.h"
#include "engines/media/transport/owned_media_log.h"
#include "engines/media/video/camera.h"
#include "engines/media/video/owned_video.h"
#include "engines/media/video/test_pattern_source.h"
#include "engines/media/video/video_session_test_support.h"
#include "sip/calls/audio_call_media.h"
#include "tests/calls/call_peer.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::media {
namespace {

namespace fs = std::filesystem;
using testing::VideoLogLines;
using testing::SizedView;
using testing::VideoSession;
using testing::wait_for;

// Written whole, so a reader never sees half of it.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path partial = path.string() + ".partial";
  std::ofstream(partial) << text;
  fs::rename(partial, path);
}

bool read_numbers(const fs::path& path, int& a, int& b) {
  std::ifstream in(path);
  return static_cast<bool>(in >> a >> b);
}

// The whole text of a file the other side writes, once it is there.
bool wait_for_text(const fs::path& path, std::string& text) {
  if (!wait_for([&] { return fs::exists(path); })) return false;
  text = quillon::testing::read_text(path);
  return true;
}

// Runs the far side: this program again, with only `test` of the disabled ones.
bool start_far_side(quillon::testing::PeerProcess& far, const fs::path& dir, const std::string& test,
                    std::string& error) {
  return far.start({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                    "--gtest_filter=OwnedVideoCallPeer." + test},
                   dir / "far.log", error, {"VPIPE_CALL_PEER_DIR=" + dir.string()});
}

// Until told to stop, the far side writes the size of the picture it receives.
void report_far_pictures(const fs::path& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!fs::exists(dir / "stop") && std::chrono::steady_clock::now() < deadline) {
    const VideoViewSizes sizes = owned_video_view_sizes();
    write_file(dir / "far_sees", std::to_string(sizes.remote_width) + " " + std::to_string(sizes.remote_height));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Our 640x480 camera's pictures reach the far side, its 320x240 ones our
// remote view.
void expect_pictures_both_ways(const fs::path& dir, SizedView& remote) {
  EXPECT_TRUE(wait_for([] {
    const VideoViewSizes sizes = owned_video_view_sizes();
    return sizes.remote_width == 320 && sizes.remote_height == 240;
  }));
  EXPECT_TRUE(remote.posted(320, 240));
  int far_width = 0, far_height = 0;
  EXPECT_TRUE(wait_for([&] {
    return read_numbers(dir / "far_sees", far_width, far_height) && far_width == 640 && far_height == 480;
  })) << far_width << "x" << far_height << "\n" << quillon::testing::read_text(dir / "far.log");
  EXPECT_EQ(owned_video_view_sizes().local_width, 640);
}

storage::SipAccount video_account() {
  storage::SipAccount account;
  account.domain = "127.0.0.1";
  account.encrypt_audio = true;
  account.video_enabled = true;
  return account;
}

// The far side: a 320x240 camera, its own pipeline, reporting the size of the
// picture it receives until told to stop.
TEST(OwnedVideoCallPeer, DISABLED_FarSide) {
  const char* folder = std::getenv("VPIPE_CALL_PEER_DIR");
  if (folder == nullptr) GTEST_SKIP();
  const fs::path dir(folder);
  ScopedTestCameras cameras;
  set_capture_size(320, 240);
  VideoSession far(9302);
  ASSERT_TRUE(far.reserved);
  SizedView remote, local;
  qv_owned_media_set_video_remote_view(far.call_id, &remote);
  qv_owned_media_set_video_local_view(far.call_id, &local);
  write_file(dir / "far_ports", std::to_string(far.rtp_port) + " " + std::to_string(far.rtcp_port));
  int rtp = 0, rtcp = 0;
  ASSERT_TRUE(wait_for([&] { return read_numbers(dir / "near_ports", rtp, rtcp); }));
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "activate"); }));
  ASSERT_EQ(far.activate(static_cast<uint16_t>(rtp), 0, nullptr, nullptr, static_cast<uint16_t>(rtcp)), 0);
  report_far_pictures(dir);
  qv_owned_media_set_video_remote_view(far.call_id, nullptr);
  qv_owned_media_set_video_local_view(far.call_id, nullptr);
}

TEST(OwnedVideoCall, PicturesBothWaysALossIndicationBringsAnIdrAndSendingOffSendsNothing) {
  quillon::testing::TempDir dir("vpipe-call");
  quillon::testing::PeerProcess far;
  std::string error;
  ASSERT_TRUE(start_far_side(far, dir.path(), "DISABLED_FarSide", error)) << error;
  VideoLogLines log;
  set_owned_media_log_callback(&VideoLogLines::sink, &log);
  ScopedTestCameras cameras;
  set_capture_size(640, 480);
  VideoSession near(9301);
  ASSERT_TRUE(near.reserved);
  SizedView remote, local;
  qv_owned_media_set_video_remote_view(near.call_id, &remote);
  qv_owned_media_set_video_local_view(near.call_id, &local);
  write_file(dir.path() / "near_ports", std::to_string(near.rtp_port) + " " + std::to_string(near.rtcp_port));
  int far_rtp = 0, far_rtcp = 0;
  ASSERT_TRUE(wait_for([&] { return read_numbers(dir.path() / "far_ports", far_rtp, far_rtcp); }))
      << quillon::testing::read_text(dir.path() / "far.log");
  ASSERT_EQ(near.activate(static_cast<uint16_t>(far_rtp), 0, nullptr, nullptr, static_cast<uint16_t>(far_rtcp)), 0);

  // Every key-frame request of the start is served by the first frames; the
  // far side is not yet listening.
  ASSERT_TRUE(wait_for([] { return owned_video_send_counters().encoded >= 3; }));
  const int requests_before = log.count("OpenH264 keyframe request call=9301 status=0");
  write_file(dir.path() / "activate", "1");

  // The far side's first packet of ours sends a picture loss indication,
  // which our encoder answers with an IDR frame.
  EXPECT_TRUE(wait_for([&] { return log.count("OpenH264 keyframe request call=9301 status=0") > requests_before; }));
  // Pictures both ways, each at the other camera's size.
  expect_pictures_both_ways(dir.path(), remote);

  // Sending off: the preview goes on, nothing goes on the wire.
  qv_owned_media_set_video_sending(near.call_id, 0);
  auto captured_grows = [](uint64_t by) {
    const uint64_t from = owned_video_send_counters().captured;
    return wait_for([&] { return owned_video_send_counters().captured >= from + by; });
  };
  ASSERT_TRUE(captured_grows(10));
  qv_owned_media_video_transport_stats before{};
  before.size = sizeof(before);
  ASSERT_EQ(qv_owned_media_get_video_transport_stats(near.call_id, &before), 0);
  const int previews = local.invalidations.load();
  ASSERT_TRUE(captured_grows(20));
  qv_owned_media_video_transport_stats after{};
  after.size = sizeof(after);
  ASSERT_EQ(qv_owned_media_get_video_transport_stats(near.call_id, &after), 0);
  EXPECT_EQ(after.rtp_packets_sent, before.rtp_packets_sent);
  EXPECT_GT(local.invalidations.load(), previews + 10);

  write_file(dir.path() / "stop", "1");
  EXPECT_EQ(far.wait(std::chrono::seconds(60)), 0) << quillon::testing::read_text(dir.path() / "far.log");
  qv_owned_media_set_video_remote_view(near.call_id, nullptr);
  qv_owned_media_set_video_local_view(near.call_id, nullptr);
  set_owned_media_log_callback(nullptr, nullptr);
}

// The far side of a call set up by SDP: answers the audio offer, then the
// re-offer that adds video, with a 320x240 camera.
TEST(OwnedVideoCallPeer, DISABLED_ReofferFarSide) {
  const char* folder = std::getenv("VPIPE_CALL_PEER_DIR");
  if (folder == nullptr) GTEST_SKIP();
  const fs::path dir(folder);
  ScopedTestCameras cameras;
  set_capture_size(320, 240);
  SizedView remote, local;
  qv_owned_media_set_video_remote_view(32, &remote);
  qv_owned_media_set_video_local_view(32, &local);
  AudioCall callee(video_account());
  std::string offer, answer, reoffer, reanswer, error;
  ASSERT_TRUE(wait_for_text(dir / "offer", offer));
  ASSERT_TRUE(callee.answer_offer(offer, "127.0.0.1", 32, answer, error)) << error;
  ASSERT_TRUE(callee.start_media(error)) << error;
  write_file(dir / "answer", answer);
  ASSERT_TRUE(wait_for_text(dir / "reoffer", reoffer));
  ASSERT_TRUE(callee.answer_reoffer(reoffer, false, reanswer, error)) << error << reoffer;
  ASSERT_TRUE(callee.reconfigure_media(error)) << error;
  write_file(dir / "reanswer", reanswer);
  EXPECT_TRUE(callee.is_video_active());
  report_far_pictures(dir);
  callee.reset();
  qv_owned_media_set_video_remote_view(32, nullptr);
  qv_owned_media_set_video_local_view(32, nullptr);
}

// An audio call between the processes first; our re-offer adds video, the
// far side answers it, and pictures flow both ways at the other's size.
TEST(OwnedVideoCall, VideoAddedByAReofferShowsPicturesBothWays) {
  quillon::testing::PulseDaemon pulse;
  std::string error;
  ASSERT_TRUE(pulse.start(error)) << error;
  quillon::testing::TempDir dir("vpipe-reoffer");
  quillon::testing::PeerProcess far;
  ASSERT_TRUE(start_far_side(far, dir.path(), "DISABLED_ReofferFarSide", error)) << error;
  ScopedTestCameras cameras;
  set_capture_size(640, 480);
  SizedView remote, local;
  qv_owned_media_set_video_remote_view(31, &remote);
  qv_owned_media_set_video_local_view(31, &local);
  AudioCall caller(video_account());
  std::string offer, answer, reoffer, reanswer;
  ASSERT_TRUE(caller.make_offer("127.0.0.1", 31, offer, error, false)) << error;
  write_file(dir.path() / "offer", offer);
  ASSERT_TRUE(wait_for_text(dir.path() / "answer", answer)) << quillon::testing::read_text(dir.path() / "far.log");
  ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
  EXPECT_FALSE(caller.is_video_active());

  ASSERT_TRUE(caller.make_video_offer(true, false, reoffer, error)) << error;
  write_file(dir.path() / "reoffer", reoffer);
  ASSERT_TRUE(wait_for_text(dir.path() / "reanswer", reanswer)) << quillon::testing::read_text(dir.path() / "far.log");
  ASSERT_TRUE(caller.apply_answer(reanswer, error)) << error << reanswer;
  ASSERT_TRUE(caller.reconfigure_media(error)) << error;
  EXPECT_TRUE(caller.is_video_active());
  EXPECT_TRUE(caller.audio_active);

  expect_pictures_both_ways(dir.path(), remote);

  write_file(dir.path() / "stop", "1");
  EXPECT_EQ(far.wait(std::chrono::seconds(60)), 0) << quillon::testing::read_text(dir.path() / "far.log");
  caller.reset();
  qv_owned_media_set_video_remote_view(31, nullptr);
  qv_owned_media_set_video_local_view(31, nullptr);
}

// One of our accounts at the registrar on `port`, with SDES video and our
// AudioCall media behind call control; its call's views are attached once
// the call is active.
struct VideoPeer {
  VideoPeer(const std::string& user, int port) {
    storage::SipAccount account = video_account();
    account.profile_id = 1;
    account.username = account.auth_user = user;
    account.password = user + "pw";
    account.transport = "UDP";
    account.sip_port = port;
    account.reg_expiry = 300;
    peer = std::make_unique<quillon::testing::CallPeer>(account, [this](const storage::SipAccount& a) {
      auto made = std::make_unique<sip::AudioCallMedia>(a);
      media = made.get();
      return std::unique_ptr<sip::CallMedia>(std::move(made));
    });
  }
  ~VideoPeer() {
    peer->stop();
    if (media_id >= 0) {
      qv_owned_media_set_video_remote_view(media_id, nullptr);
      qv_owned_media_set_video_local_view(media_id, nullptr);
    }
  }
  // After a report of the active call: its media id is set by then.
  void attach_views() {
    media_id = media.load()->audio_call().media_id;
    qv_owned_media_set_video_remote_view(media_id, &remote);
    qv_owned_media_set_video_local_view(media_id, &local);
  }

  std::atomic<sip::AudioCallMedia*> media{nullptr};
  std::unique_ptr<quillon::testing::CallPeer> peer;
  SizedView remote, local;
  int32_t media_id = -1;
};

// The far side of a SIP call: Alice, with a 320x240 camera, dials Bob with
// video once told to, and reports the pictures she receives.
TEST(OwnedVideoCallPeer, DISABLED_DialsWithVideoFarSide) {
  const char* folder = std::getenv("VPIPE_CALL_PEER_DIR");
  if (folder == nullptr) GTEST_SKIP();
  const fs::path dir(folder);
  ScopedTestCameras cameras;
  set_capture_size(320, 240);
  int port = 0, unused = 0;
  ASSERT_TRUE(wait_for([&] { return read_numbers(dir / "registrar", port, unused); }));
  VideoPeer side("alice", port);
  quillon::testing::CallPeer& alice = *side.peer;
  alice.start();
  ASSERT_TRUE(alice.wait_registered(std::chrono::seconds(60))) << alice.describe();
  write_file(dir / "far_registered", "1 1");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "dial"); }));
  alice.command(0, "bob", 1);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", std::chrono::seconds(60))) << alice.describe();
  side.attach_views();
  report_far_pictures(dir);
}

// Bob answers Alice's video call with video: his answer declines the
// INVITE's video, his re-INVITE after the ACK adds it, and pictures flow
// both ways at the other camera's size.
TEST(OwnedVideoCall, AnsweringAVideoCallWithVideoShowsPicturesBothWays) {
  quillon::testing::PulseDaemon pulse;
  std::string error;
  ASSERT_TRUE(pulse.start(error)) << error;
  quillon::testing::Kamailio kamailio;
  ASSERT_TRUE(kamailio.start(error)) << error;
  quillon::testing::TempDir dir("vpipe-sip");
  write_file(dir.path() / "registrar", std::to_string(kamailio.udp_port()) + " 0");
  quillon::testing::PeerProcess far;
  ASSERT_TRUE(start_far_side(far, dir.path(), "DISABLED_DialsWithVideoFarSide", error)) << error;
  ScopedTestCameras cameras;
  set_capture_size(640, 480);
  VideoPeer side("bob", kamailio.udp_port());
  quillon::testing::CallPeer* bob = side.peer.get();
  bob->start();
  ASSERT_TRUE(bob->wait_registered(std::chrono::seconds(60))) << bob->describe();
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir.path() / "far_registered"); }))
      << quillon::testing::read_text(dir.path() / "far.log");
  write_file(dir.path() / "dial", "1");

  std::string call_id;
  ASSERT_TRUE(bob->wait_call(1, 180, "Ringing", std::chrono::seconds(60), &call_id))
      << bob->describe() << quillon::testing::read_text(dir.path() / "far.log");
  bob->command(1, call_id, 1);
  ASSERT_TRUE(bob->wait_call(3, 200, "Call active", std::chrono::seconds(60))) << bob->describe();
  side.attach_views();
  EXPECT_TRUE(wait_for([] {
    const VideoViewSizes sizes = owned_video_view_sizes();
    return sizes.remote_width == 320 && sizes.remote_height == 240;
  })) << bob->describe();
  int far_width = 0, far_height = 0;
  EXPECT_TRUE(wait_for([&] {
    return read_numbers(dir.path() / "far_sees", far_width, far_height) && far_width == 640 && far_height == 480;
  })) << far_width << "x" << far_height << "\n" << quillon::testing::read_text(dir.path() / "far.log");
  EXPECT_EQ(bob->sent_requests("INVITE sip:"), 1u) << "the re-INVITE that adds video";
  for (const auto& report : bob->reports()) EXPECT_NE(report.text, "Incoming video request");

  write_file(dir.path() / "stop", "1");
  bob->command(3, call_id);
  EXPECT_TRUE(bob->wait_call(6, -1, "", std::chrono::seconds(60))) << bob->describe();
  EXPECT_EQ(far.wait(std::chrono::seconds(60)), 0) << quillon::testing::read_text(dir.path() / "far.log");
}

}  // namespace
}  // namespace quillon::media
