// A running call through the exports against far ends on 127.0.0.1: DTMF,
// recording, the local conference, and destruction while packets arrive.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engines/media/codecs/test_tone.h"
#include "engines/media/rtp/rtp_header.h"
#include "engines/media/session/far_end.h"
#include "engines/media/session/qv_owned_media.h"
#include "engines/media/session/session_test_support.h"
#include "engines/media/video/video_view.h"
#include "tests/peers/peer_process.h"

namespace quillon::media::testing {
namespace {

// A reserved and activated audio session whose far end is a FarEnd.
struct LiveCall {
  // Stops at the first failing step, so a refused reservation leaves activated at -1. Checking
  // activated alone therefore covers both steps. The far end gives one port for RTP and RTCP, so
  // both kinds of packet land in the same list.
  explicit LiveCall(int32_t id, uint32_t direction = 0) : id(id) {
    const qv_owned_media_reserve_config r = reserve_record(id, 0, 1);
    uint16_t rtcp = 0;
    reserved = qv_owned_media_session_reserve(&r, &session, &rtp_port, &rtcp);
    if (reserved != 0) return;
    qv_owned_media_activate_config c = activate_record("127.0.0.1", far.port(), far.port());
    c.direction = direction;
    activated = qv_owned_media_session_activate(session, &c);
  }
  // The destructor body runs before the members are destroyed, so far still exists while the
  // session shuts down and may send its last packets.
  ~LiveCall() { qv_owned_media_session_destroy(session); }
  int32_t id;
  FarEnd far;
  qv_owned_media_session* session = nullptr;
  uint16_t rtp_port = 0;
  // -1 is not a code the interface returns (0 or -600 to -610), so in a failed assertion it means
  // that the call was never made.
  int reserved = -1;
  int activated = -1;
};

TEST(MediaSessionCall, DtmfCodesAndTheRfc4733TrainOnTheWire) {
  LiveCall call(7101);
  ASSERT_EQ(call.activated, 0);
  // The first check looks at the low byte only: 256 is 0x100, low byte 0, and gets as far as the
  // device, while 0x111 has low byte 17 and is refused at once, just like 17.
  struct Case {
    uint32_t event;
    int rfc4733;
    int inband;
  } cases[] = {
      {16, -605, -600},     // passes the first check, refused by the device
      {17, -600, -600},
      {256, -605, -600},    // low byte 0: passes the check, but 256 is never sent as digit 0
      {0x111, -600, -600},  // low byte 17
  };
  for (const Case& k : cases) {
    EXPECT_EQ(qv_owned_media_session_send_dtmf(call.session, k.event), k.rfc4733) << k.event;
    EXPECT_EQ(qv_owned_media_session_send_inband_dtmf(call.session, k.event), k.inband) << k.event;
  }
  EXPECT_EQ(qv_owned_media_session_send_dtmf(nullptr, 1), -600);
  // Audio must be flowing before the digit is sent. These packets also give the in-band part below
  // its stretch of sound from before the tones.
  ASSERT_TRUE(wait_until([&] { return call.far.count() > 10; }, std::chrono::seconds(10)));
  ASSERT_EQ(qv_owned_media_session_send_dtmf(call.session, 5), 0);
  std::vector<std::vector<uint8_t>> events;
  ASSERT_TRUE(wait_until(
      [&] {
        // The predicate runs again on each poll and reads the whole packet list from the start, so
        // the matches of the previous poll have to go or they would be counted twice.
        events.clear();
        for (const auto& p : call.far.packets()) {
          // The low seven bits of the second RTP byte are the payload type, here 101 for telephone
          // events; the top bit is the marker, so the first packet of the train reads 0xE5.
          if ((p[1] & 0x7F) == 101) events.push_back(p);
        }
        // Byte 13 is the second byte of the event payload after a 12-byte header, and its top bit
        // is the end bit. The size test comes first so that back() is never called on an empty
        // vector.
        return events.size() >= 3 && (events.back()[13] & 0x80) != 0;
      },
      std::chrono::seconds(10)));
  // One event: digit 5, the marker on the first packet, one timestamp, the
  // end bit on the last packets.
  EXPECT_NE(events.front()[1] & 0x80, 0);
  // 12 bytes of RTP header and 4 of event payload make 16. Bytes 4 to 7 are the timestamp, which
  // marks the start of the event and so stays the same throughout the train.
  for (const auto& e : events) {
    ASSERT_EQ(e.size(), 16u);
    EXPECT_EQ(e[12], 5);
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 4, e.begin() + 8), std::vector<uint8_t>(events[0].begin() + 4, events[0].begin() + 8));
  }
  // No digit 0 ever went out.
  for (const auto& p : call.far.packets()) {
    // Event 256 cut down to one byte would be digit 0, so a 0 here would show that the refused
    // case above had been sent after all.
    if ((p[1] & 0x7F) == 101) {
      EXPECT_NE(p[12], 0);
    }
  }

  // The in-band digit reaches the far end as tones in the audio.
  // Beside the 440 Hz microphone, so each tone has a share of its own.
  const size_t from = call.far.count();
  // More than 10 packets have been waited for above, so the unsigned subtraction cannot wrap.
  const std::vector<int16_t> before = call.far.audio(from - 10);
  ASSERT_EQ(qv_owned_media_session_send_inband_dtmf(call.session, 1), 0);
  ASSERT_TRUE(wait_until([&] { return call.far.count() > from + 20; }, std::chrono::seconds(10)));
  const std::vector<int16_t> heard = call.far.audio(from);
  // Digit 1 is the pair 697 Hz and 1209 Hz. The sound from before the digit must lack the 697 Hz
  // tone, or finding it afterwards would prove nothing.
  EXPECT_LT(best_tone_share(before, 8000, 697, 400), 0.01);
  EXPECT_GT(best_tone_share(heard, 8000, 697, 400), 0.05);
  EXPECT_GT(best_tone_share(heard, 8000, 1209, 400), 0.05);
}

TEST(MediaSessionCall, MuteBeforeStartThenUnmute) {
  const qv_owned_media_reserve_config r = reserve_record(7102);
  qv_owned_media_session* s = nullptr;
  uint16_t rtp = 0, rtcp = 0;
  ASSERT_EQ(qv_owned_media_session_reserve(&r, &s, &rtp, &rtcp), 0);
  // Muting comes before there is any audio session, so the state has to be kept and applied when
  // activation builds one.
  qv_owned_media_session_set_muted(s, 1);
  qv_owned_media_session_set_muted(nullptr, 1);
  FarEnd far;
  const qv_owned_media_activate_config c = activate_record("127.0.0.1", far.port(), far.port());
  ASSERT_EQ(qv_owned_media_session_activate(s, &c), 0);
  ASSERT_TRUE(wait_until([&] { return far.count() > 25; }, std::chrono::seconds(10)));
  const std::vector<int16_t> muted = far.audio(0);
  // The limit of 16 leaves room for codec rounding around silence. all_of is also true for an
  // empty range, so the wait for more than 25 packets is what gives this check its meaning.
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](int16_t v) { return std::abs(v) < 16; }));
  qv_owned_media_session_set_muted(s, 0);
  // Skips three packets, which may have been made from muted sound before the change took effect.
  const size_t from = far.count() + 3;
  ASSERT_TRUE(wait_until([&] { return far.count() > from + 25; }, std::chrono::seconds(10)));
  EXPECT_GT(tone_share(far.audio(from), 8000, 440), 0.8);
  qv_owned_media_session_destroy(s);
}

// Extracts one channel of a recording through the sox program; channels count from 1. Any failure
// of the command gives an empty vector, so callers must check the size before they judge the
// content.
std::vector<int16_t> sox_channel(const std::filesystem::path& wav, int channel, const std::filesystem::path& raw) {
  const std::string sox = quillon::testing::find_program("sox");
  const std::string command = sox + " " + wav.string() + " -t raw -e signed-integer -b 16 " + raw.string() +
                              " remix " + std::to_string(channel) + " 2>/dev/null";
  std::vector<int16_t> out;
  if (std::system(command.c_str()) != 0) return out;
  std::ifstream in(raw, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first. The casts to uint8_t prevent sign extension: bytes 0x80 0xFF give 0x80 |
    // 0xFF00 = 0xFF80, which is -128. A trailing odd byte is left out by the loop condition.
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return out;
}

TEST(MediaSessionCall, RecordsOurSideLeftAndTheFarSideRight) {
  quillon::testing::TempDir dir("quillon-session-record");
  const auto path = dir.path() / "call.wav";
  LiveCall call(7103);
  ASSERT_EQ(call.activated, 0);
  EXPECT_EQ(qv_owned_media_session_set_recording(call.session, nullptr, 0), 0);  // never recorded
  EXPECT_EQ(qv_owned_media_session_set_recording(call.session, "", 1), -600);
  EXPECT_EQ(qv_owned_media_session_set_recording(nullptr, path.c_str(), 1), -600);
  // A file that cannot be opened is refused, and the session must still be able to record: the
  // same call with a good path succeeds below.
  EXPECT_EQ(qv_owned_media_session_set_recording(call.session, (dir.path() / "no/such/dir.wav").c_str(), 1), -605);
  call.far.start_tone(call.rtp_port, 1000);
  ASSERT_EQ(qv_owned_media_session_set_recording(call.session, path.c_str(), 1), 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(qv_owned_media_session_set_recording(call.session, nullptr, 0), 0);
  call.far.stop_tone();
  const std::vector<int16_t> left = sox_channel(path, 1, dir.path() / "left.raw");
  const std::vector<int16_t> right = sox_channel(path, 2, dir.path() / "right.raw");
  // Three seconds at 8000 Hz is about 24000 samples, so one second is a loose lower limit. It
  // comes before the comparison because two failed extractions would be equally long, both empty.
  ASSERT_GT(left.size(), 8000u);
  ASSERT_EQ(left.size(), right.size());
  EXPECT_GT(best_tone_share(left, 8000, 440, 4000), 0.8);
  EXPECT_GT(best_tone_share(right, 8000, 1000, 4000), 0.8);
  // The far tone must be missing on the left, which shows that the sides are separated and not
  // mixed into both channels.
  EXPECT_LT(best_tone_share(left, 8000, 1000, 4000), 0.1);
}

// Hold and resume renegotiate the media; the recording goes on into the same
// file. A codec of another sample rate cannot go on in it and ends it.
TEST(MediaSessionCall, RecordingGoesOnAcrossRenegotiationsOfItsRate) {
  quillon::testing::TempDir dir("quillon-session-record-renegotiated");
  const auto path = dir.path() / "call.wav";
  LiveCall call(7104);
  ASSERT_EQ(call.activated, 0);
  call.far.start_tone(call.rtp_port, 1000);
  ASSERT_EQ(qv_owned_media_session_set_recording(call.session, path.c_str(), 1), 0);
  EXPECT_EQ(qv_owned_media_session_is_recording(call.session), 1);
  qv_owned_media_activate_config c = activate_record("127.0.0.1", call.far.port(), call.far.port());
  // Direction 1 (sendonly) is the hold and 0 (sendrecv) the resume.
  for (uint32_t direction : {1u, 0u}) {
    c.direction = direction;
    ASSERT_EQ(qv_owned_media_session_reconfigure(call.session, &c), 0);
    EXPECT_EQ(qv_owned_media_session_is_recording(call.session), 1) << direction;
  }
  // Every frame sent after the resume passed the recorder; the file ends
  // where its trailing channel does, which may be two frames behind.
  const size_t from = call.far.count();
  // 77 frames are the 75 demanded below plus the two the file may lag behind.
  ASSERT_TRUE(wait_until([&] { return call.far.count() > from + 77; }, std::chrono::seconds(10)));
  ASSERT_EQ(qv_owned_media_session_set_recording(call.session, nullptr, 0), 0);
  EXPECT_EQ(qv_owned_media_session_is_recording(call.session), 0);
  const std::vector<int16_t> left = sox_channel(path, 1, dir.path() / "left.raw");
  const std::vector<int16_t> right = sox_channel(path, 2, dir.path() / "right.raw");
  ASSERT_GE(left.size(), 75u * 160);
  EXPECT_EQ(left.size(), right.size());
  // The last second lies wholly after the resume, since at least 75 * 160 = 12000 samples were
  // written from there on. It shows that the new audio session really feeds the file, not just
  // that the recording is reported as running.
  EXPECT_GT(best_tone_share(std::vector<int16_t>(left.end() - 8000, left.end()), 8000, 440, 4000), 0.8);

  ASSERT_EQ(qv_owned_media_session_set_recording(call.session, path.c_str(), 1), 0);
  // Codec 3 is G722, which carries 16000 samples per second, while this recording was opened at
  // 8000.
  qv_owned_media_activate_config wideband = activate_record("127.0.0.1", call.far.port(), call.far.port(), 3, 9);
  ASSERT_EQ(qv_owned_media_session_reconfigure(call.session, &wideband), 0);
  EXPECT_EQ(qv_owned_media_session_is_recording(call.session), 0);
  call.far.stop_tone();
  EXPECT_EQ(qv_owned_media_session_is_recording(nullptr), 0);
}

// The PCMU packets the far end got, in arrival order.
std::vector<RtpHeader> audio_headers(FarEnd& far) {
  // RTCP arrives on the same port and has to be kept out: a sender report has 200 as its second
  // byte, which reads as payload type 72, not 0. SRTP leaves the RTP header in clear, so this
  // works for the encrypted case too.
  std::vector<RtpHeader> out;
  for (const auto& p : far.packets()) {
    RtpHeader h;
    if (parse_rtp_header(p.data(), p.size(), &h) == 0 && h.payload_type == 0) out.push_back(h);
  }
  return out;
}

// Hold and resume rebuild the audio session; its stream goes on under the
// same SSRC from a random start. Numbers that start again look old to the
// far end's jitter buffer, and SRTP refuses an index twice under one key
// (the packets are then never sent, and the timestamp no longer follows the
// time that passed).
TEST(MediaSessionCall, HoldAndResumeContinueTheRtpStream) {
  std::vector<uint8_t> local_key(30), remote_key(30);
  for (size_t i = 0; i < 30; ++i) {
    local_key[i] = static_cast<uint8_t>(i * 11 + 3);
    remote_key[i] = static_cast<uint8_t>(i * 5 + 9);
  }
  struct Case {
    const char* name;
    int suite;
  } cases[] = {{"plain", -1}, {"SDES-SRTP, the same keys on every offer", 0}};
  constexpr auto kHeld = std::chrono::milliseconds(400);
  std::vector<RtpHeader> firsts;
  int32_t id = 7130;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FarEnd far;
    const qv_owned_media_reserve_config r = reserve_record(id++, 0, 1);
    qv_owned_media_session* s = nullptr;
    uint16_t rtp = 0, rtcp = 0;
    ASSERT_EQ(qv_owned_media_session_reserve(&r, &s, &rtp, &rtcp), 0);
    qv_owned_media_activate_config c = activate_record("127.0.0.1", far.port(), far.port());
    if (k.suite >= 0) {
      // The record keeps these keys through the activation and both reconfigurations, so a stream
      // that started again would reuse an SRTP index under the same key.
      c.srtp_suite = k.suite;
      c.local_key = local_key.data();
      c.local_key_length = local_key.size();
      c.remote_key = remote_key.data();
      c.remote_key_length = remote_key.size();
    }
    ASSERT_EQ(qv_owned_media_session_activate(s, &c), 0);
    ASSERT_TRUE(wait_until([&] { return audio_headers(far).size() >= 20; }, std::chrono::seconds(20)));
    c.direction = 1;  // held: nothing is captured or sent
    ASSERT_EQ(qv_owned_media_session_reconfigure(s, &c), 0);
    const size_t before = audio_headers(far).size();
    std::this_thread::sleep_for(kHeld);
    c.direction = 0;
    ASSERT_EQ(qv_owned_media_session_reconfigure(s, &c), 0);
    ASSERT_TRUE(wait_until([&] { return audio_headers(far).size() >= before + 20; }, std::chrono::seconds(20)));
    qv_owned_media_session_destroy(s);

    const std::vector<RtpHeader> got = audio_headers(far);
    firsts.push_back(got.front());
    size_t resumed = 0;
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ssrc, got[0].ssrc) << i;
      // The cast to 16 bits lets the sequence wrap: 65535 is followed by 0. The random start makes
      // a wrap possible in any run.
      EXPECT_EQ(got[i].sequence, static_cast<uint16_t>(got[i - 1].sequence + 1)) << i;
      // Unsigned subtraction also survives a timestamp wrap: from 0xFFFFFF60 to 0 the step is
      // still 160, which is 20 ms at 8000 Hz.
      const uint32_t step = got[i].timestamp - got[i - 1].timestamp;
      if (step != 160) {
        EXPECT_EQ(resumed, 0u) << "a second jump at " << i;
        // The loop starts at 1, so 0 is free to mean that no jump was found.
        resumed = i;
      }
    }
    // One jump, forward and at least as long as the hold lasted.
    ASSERT_NE(resumed, 0u);
    // 400 ms at 8 ticks per millisecond is at least 3200. The upper limit of 480000, one minute,
    // catches a step backwards, which would wrap to a value near 2^32.
    const uint32_t jump = got[resumed].timestamp - got[resumed - 1].timestamp;
    EXPECT_GE(jump, 8u * static_cast<uint32_t>(kHeld.count()));
    EXPECT_LT(jump, 8000u * 60);
    EXPECT_NE(got[resumed].marker, 0);
  }
  // Each stream starts somewhere of its own.
  ASSERT_EQ(firsts.size(), 2u);
  // One field may coincide by chance, so only a match of both sequence and timestamp counts as a
  // failure.
  EXPECT_TRUE(firsts[0].sequence != firsts[1].sequence || firsts[0].timestamp != firsts[1].timestamp);
}

TEST(MediaSessionCall, ThreeCallConferenceEachHearsTheOtherTwo) {
  LiveCall a(7111), b(7112), c(7113);
  ASSERT_EQ(a.activated, 0);
  ASSERT_EQ(b.activated, 0);
  ASSERT_EQ(c.activated, 0);
  LiveCall listening(7114, 2);  // receive only: no capture
  ASSERT_EQ(listening.activated, 0);
  const int32_t one[] = {7111};
  const int32_t with_unknown[] = {7111, 7999};
  const int32_t with_recvonly[] = {7111, 7114};
  const int32_t twice[] = {7111, 7112, 7111};
  // The refused lists are a single call, an unknown id, a call without capture, a repeated id and
  // a null list with a count. They come first, so the valid list below also shows that refusals
  // leave the calls usable.
  EXPECT_EQ(qv_owned_media_set_audio_conference(one, 1), -606);
  EXPECT_EQ(qv_owned_media_set_audio_conference(with_unknown, 2), -606);
  EXPECT_EQ(qv_owned_media_set_audio_conference(with_recvonly, 2), -606);
  EXPECT_EQ(qv_owned_media_set_audio_conference(twice, 3), -606);
  EXPECT_EQ(qv_owned_media_set_audio_conference(nullptr, 2), -606);
  const int32_t all[] = {7111, 7112, 7113};
  ASSERT_EQ(qv_owned_media_set_audio_conference(all, 3), 0);
  struct Tone {
    LiveCall* call;
    double hz;
  } tones[] = {{&a, 500}, {&b, 800}, {&c, 1200}};
  for (const Tone& t : tones) t.call->far.start_tone(t.call->rtp_port, t.hz);
  // Gives the tones time to pass through the receivers and the mix before the starting points are
  // taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  size_t from[3];
  for (int i = 0; i < 3; ++i) from[i] = tones[i].call->far.count();
  ASSERT_TRUE(wait_until([&] { return a.far.count() > from[0] + 50 && c.far.count() > from[2] + 50; },
                         std::chrono::seconds(15)));
  for (int i = 0; i < 3; ++i) {
    const std::vector<int16_t> heard = tones[i].call->far.audio(from[i]);
    for (int j = 0; j < 3; ++j) {
      // Each call must get the others' tones but not its own back. The limit for a heard tone is
      // low because it shares the mix with the other far end's tone.
      const double share = best_tone_share(heard, 8000, tones[j].hz, 1600);
      if (i == j) {
        EXPECT_LT(share, 0.05) << i << " hears itself";
      } else {
        EXPECT_GT(share, 0.1) << i << " does not hear " << j;
      }
    }
  }
  for (const Tone& t : tones) t.call->far.stop_tone();
  // A null list is accepted with count 0, unlike the null list with count 2 above.
  EXPECT_EQ(qv_owned_media_set_audio_conference(nullptr, 0), 0);
}

// The socket worker delivers packets while the session goes away.
TEST(MediaSessionCall, DestroyWhilePacketsArrive) {
  for (int round = 0; round < 3; ++round) {
    auto call = std::make_unique<LiveCall>(7120 + round);
    ASSERT_EQ(call->activated, 0);
    // A second far end does the sending, because the call's own is destroyed together with it and
    // the packets must keep coming during and after the destruction.
    FarEnd flood;
    flood.start_tone(call->rtp_port, 700);
    // Waits 100, 130 and 160 ms, so the destruction meets the packet flow at different moments.
    // The test has no result to compare: it passes if nothing crashes or hangs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 30 * round));
    call.reset();
    flood.stop_tone();
  }
}

}  // namespace
}  // namespace quillon::media::testing

namespace quillon::media::testing {
namespace {

// Counts RTCP payload-specific feedback (type 206) with format 1, the picture loss indication: a
// first byte of 0x81 & 0x1F gives 1. Only the start of a datagram is examined, so an indication
// behind another report in a compound packet is not counted.
size_t picture_loss_indications(FarEnd& far) {
  size_t n = 0;
  for (const auto& p : far.packets()) {
    if (p.size() >= 12 && p[1] == 206 && (p[0] & 0x1F) == 1) ++n;
  }
  return n;
}

TEST(MediaSessionVideo, FirstPacketOfEachSsrcAsksForAPictureAndStatsAreCopied) {
  FarEnd far;
  const qv_owned_media_reserve_config r = reserve_record(7301, 1, 1);
  qv_owned_media_session* s = nullptr;
  uint16_t rtp = 0, rtcp = 0;
  ASSERT_EQ(qv_owned_media_session_reserve(&r, &s, &rtp, &rtcp), 0);
  qv_owned_media_activate_config c = activate_record("127.0.0.1", far.port(), far.port());
  c.clock_rate = 90000;
  c.audio_codec = 99;  // not read for video
  ASSERT_EQ(qv_owned_media_session_activate(s, &c), 0);
  EXPECT_EQ(qv_owned_media_session_send_dtmf(s, 1), -600);
  char hashes[200];
  EXPECT_EQ(qv_owned_media_session_prepare_zrtp(s, "/tmp/x", hashes, sizeof(hashes), nullptr, 0), -600);
  qv_owned_media_session_set_video_sending(s, 0);
  qv_owned_media_set_video_sending(7301, 1);
  qv_owned_media_set_video_sending(7999, 1);

  far.start_tone(rtp, 500);  // RTP of one SSRC
  ASSERT_TRUE(wait_until([&] { return picture_loss_indications(far) >= 1; }, std::chrono::seconds(10)));
  // Another 300 ms of the same SSRC must not bring a second request.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  far.stop_tone();
  EXPECT_EQ(picture_loss_indications(far), 1u);

  qv_owned_media_video_transport_stats stats{};
  // The record is 88 bytes; a caller that states another size is refused.
  stats.size = 80;
  EXPECT_EQ(qv_owned_media_get_video_transport_stats(7301, &stats), -600);
  stats.size = sizeof(stats);
  // A nonzero value shows that the successful copy clears the field and does not leave it as the
  // caller had it.
  stats.reserved = 7;
  EXPECT_EQ(qv_owned_media_get_video_transport_stats(7999, &stats), -600);
  ASSERT_EQ(qv_owned_media_get_video_transport_stats(7301, &stats), 0);
  EXPECT_EQ(stats.reserved, 0u);
  EXPECT_GT(stats.rtp_packets_received, 10u);
  EXPECT_EQ(stats.rtcp_packets_sent >= 1, true);

  // A renegotiation starts over: the next packet asks again.
  ASSERT_EQ(qv_owned_media_session_reconfigure(s, &c), 0);
  far.start_tone(rtp, 500);
  // The far end keeps its earlier packets, so a count of 2 means one new request.
  ASSERT_TRUE(wait_until([&] { return picture_loss_indications(far) >= 2; }, std::chrono::seconds(10)));
  far.stop_tone();
  qv_owned_media_session_destroy(s);
  EXPECT_EQ(qv_owned_media_get_video_transport_stats(7301, &stats), -600);  // gone from the table
  // A view handle is a VideoView; the pipeline paints into it.
  struct IdleView : VideoView {
    void invalidate() override {}
    void post_video_size(int, int) override {}
  } view;
  qv_owned_media_set_video_local_view(7301, &view);
  qv_owned_media_set_video_remote_view(7301, nullptr);
  // The view is a local variable, so its pointer is withdrawn before it goes out of scope.
  qv_owned_media_set_video_local_view(7301, nullptr);
  qv_owned_media_relayout_video();
  qv_owned_media_set_audio_session_active(1);
  qv_owned_media_set_video_orientation(7301, 90);
  qv_owned_media_toggle_video_camera(7301);
}

}  // namespace
}  // namespace quillon::media::testing
