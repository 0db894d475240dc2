/*
 * Drives the per-call transport registry and the media log through their free functions, with no
 * sockets involved. A fake transport registers under a call id and media kind; its send counts and
 * the returned codes then show which entry a call reached. The log test reads lines first through
 * a callback and then from standard error. Registry and log state outlive a single test, so each
 * test takes out what it put in.
 */
#include "engines/media/transport/media_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "engines/media/transport/owned_media_log.h"

namespace quillon::media {
namespace {

// The lambdas reach the fake through the raw `context` pointer, so it must outlive its
// registration.
struct FakeTransport {
  int sent_rtp = 0;
  int sent_rtcp = 0;
  std::string json = "{\"encryption\":\"None\",\"zrtpSas\":\"\",\"zrtpVerified\":false}";

  MediaTransportEntry entry() {
    MediaTransportEntry e;
    e.context = this;
    e.send_rtp = [](void* c, const uint8_t*, size_t) { return ++static_cast<FakeTransport*>(c)->sent_rtp, 0; };
    // Gives 7 rather than 0, which shows that the entry's own result comes back through the
    // registry.
    e.send_rtcp = [](void* c, const uint8_t*, size_t) { return ++static_cast<FakeTransport*>(c)->sent_rtcp, 7; };
    e.verify_sas = [](void*, const std::string& sas, bool) { return sas == "abcd"; };
    e.security_json = [](void* c) { return static_cast<FakeTransport*>(c)->json; };
    return e;
  }
};

TEST(MediaRegistry, ReplacesAndUnregistersOnlyItsOwnEntry) {
  FakeTransport first, second;
  const uint8_t byte = 0x80;
  ASSERT_TRUE(register_call_transport(7, kMediaAudio, first.entry()));
  ASSERT_TRUE(register_call_transport(7, kMediaAudio, second.entry()));
  EXPECT_EQ(send_rtp_for_call(7, kMediaAudio, &byte, 1), 0);
  EXPECT_EQ(second.sent_rtp, 1);
  EXPECT_EQ(first.sent_rtp, 0);
  // The slot now belongs to `second`, so a call with the old context must remove nothing.
  unregister_call_transport(7, kMediaAudio, &first);
  EXPECT_EQ(send_rtcp_for_call(7, kMediaAudio, &byte, 1), 7);
  EXPECT_EQ(second.sent_rtcp, 1);
  EXPECT_TRUE(verify_zrtp_sas_for_call(7, "abcd", true));
  EXPECT_FALSE(verify_zrtp_sas_for_call(7, "abce", true));
  EXPECT_EQ(security_json_for_call(7), second.json);
  unregister_call_transport(7, kMediaAudio, &second);
  EXPECT_EQ(send_rtp_for_call(7, kMediaAudio, &byte, 1), -1);
}

TEST(MediaRegistry, LookupFailures) {
  FakeTransport video;
  const uint8_t byte = 0x80;
  ASSERT_TRUE(register_call_transport(8, kMediaVideo, video.entry()));
  EXPECT_EQ(send_rtp_for_call(99, kMediaAudio, &byte, 1), -1);
  // An entry that is found but gets no bytes gives -2, while a missing entry gives -1.
  EXPECT_EQ(send_rtp_for_call(8, kMediaVideo, &byte, 0), -2);
  EXPECT_EQ(send_rtp_for_call(8, kMediaVideo, nullptr, 1), -2);
  EXPECT_EQ(send_video_rtp_for_call(8, &byte, 1), 0);
  EXPECT_EQ(security_json_for_call(8), "{}");  // only a video entry
  // The fake would accept this text; it fails because call 8 has no audio entry.
  EXPECT_FALSE(verify_zrtp_sas_for_call(8, "abcd", true));

  MediaTransportEntry empty_send = video.entry();
  empty_send.send_rtp = nullptr;
  EXPECT_FALSE(register_call_transport(9, kMediaAudio, empty_send));
  EXPECT_FALSE(register_call_transport(-1, kMediaAudio, video.entry()));
  // An entry may lack the RTCP and JSON functions: it still registers, and the calls that need
  // them give -1 and an empty object.
  MediaTransportEntry no_rtcp = video.entry();
  no_rtcp.send_rtcp = nullptr;
  no_rtcp.security_json = nullptr;
  ASSERT_TRUE(register_call_transport(10, kMediaAudio, no_rtcp));
  EXPECT_EQ(send_rtcp_for_call(10, kMediaAudio, &byte, 1), -1);
  EXPECT_EQ(security_json_for_call(10), "{}");
  unregister_call_transport(8, kMediaVideo, &video);
  unregister_call_transport(10, kMediaAudio, &video);
}

TEST(OwnedMediaLog, CutsLongLinesAndFallsBackToStandardError) {
  struct Seen {
    int level = 0;
    std::string text;
  } seen;
  set_owned_media_log_callback(
      [](int level, const char* text, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->level = level;
        s->text = text;
      },
      &seen);
  std::string long_text(2000, 'x');
  owned_media_log(3, "%s", long_text.c_str());
  EXPECT_EQ(seen.level, 3);
  // The 1,024-byte buffer keeps one byte for the terminator, so 2,000 characters become 1,023.
  EXPECT_EQ(seen.text, std::string(1023, 'x'));
  // A null format logs nothing, so the level stays 3 and does not become 2.
  owned_media_log(2, nullptr);
  EXPECT_EQ(seen.level, 3);

  // Only the owner's clear takes its callback away.
  int other = 0;
  clear_owned_media_log_callback(&other);
  owned_media_log(3, "still seen");
  EXPECT_EQ(seen.text, "still seen");
  clear_owned_media_log_callback(&seen);
  ::testing::internal::CaptureStderr();
  owned_media_log(3, "after the clear");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "owned_media[3]: after the clear\n");
  EXPECT_EQ(seen.text, "still seen");

  set_owned_media_log_callback(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  owned_media_log(2, "QoS marking failed: %s (socket error %d)", "qos-set-rtp-class", 10013);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "owned_media[2]: QoS marking failed: qos-set-rtp-class (socket error 10013)\n");
}

}  // namespace
}  // namespace quillon::media
