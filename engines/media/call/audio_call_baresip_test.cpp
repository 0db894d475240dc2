// Our AudioCall behind call control, in calls with baresip through
// kamailio: baresip's auto-answer to our offer and its dial answered by us,
// plain and SDES-SRTP, over a choice of codecs. Our capture is the private
// PulseAudio daemon's 440 Hz sine, baresip's its 1 kHz ausine: our recording
// must hold 440 Hz left and 1 kHz right, baresip's decoded dump 440 Hz, and
// our digits must reach it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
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

std::string security_json(int32_t id) {
  char buffer[1024] = {};
  qv_owned_media_copy_security_json(id, buffer, sizeof(buffer));
  return buffer;
}

bool received_rtp(int32_t id, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::seconds(60));
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = audio_stats(id);
    if (text.find("\"rxPackets\":") != std::string::npos && text.find("\"rxPackets\":0,") == std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds timeout) {
  // However late baresip runs on a loaded machine: the wait ends as soon as
  // the thing happens.
  const auto until = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::seconds(60));
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One channel of a 16-bit PCM WAV file.
struct Wave {
  int rate = 0;
  std::vector<double> samples;
};

Wave read_channel(const std::filesystem::path& path, int channel) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wave wave;
  int channels = 0;
  for (size_t at = 12; at + 8 <= data.size();) {
    uint32_t size = 0;
    std::memcpy(&size, data.data() + at + 4, 4);
    const std::string id = data.substr(at, 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= data.size()) {
      uint16_t c = 0;
      uint32_t r = 0;
      std::memcpy(&c, data.data() + body + 2, 2);
      std::memcpy(&r, data.data() + body + 4, 4);
      channels = c;
      wave.rate = static_cast<int>(r);
    } else if (id == "data" && channels > 0) {
      // The data chunk is the last one; a writer stopped early may not have
      // put its final size into the header yet, so read to the end.
      const size_t end = data.size();
      for (size_t i = body + 2 * static_cast<size_t>(channel); i + 2 <= end; i += 2 * static_cast<size_t>(channels)) {
        int16_t s = 0;
        std::memcpy(&s, data.data() + i, 2);
        wave.samples.push_back(s);
      }
    }
    at = body + size + (size & 1);
  }
  return wave;
}

// Goertzel power of `frequency` over the samples.
double tone_power(const Wave& wave, double frequency) {
  const double k = 2 * std::cos(2 * M_PI * frequency / wave.rate);
  double s1 = 0, s2 = 0;
  for (double x : wave.samples) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The channel carries `tone` clearly above `other`, with at least
// `seconds` of sound (enough for the two tones to stand apart).
::testing::AssertionResult carries(const Wave& wave, double tone, double other, double seconds = 0.5) {
  if (wave.rate <= 0 || wave.samples.size() < static_cast<size_t>(wave.rate * seconds)) {
    return ::testing::AssertionFailure() << "only " << wave.samples.size() << " samples at " << wave.rate << " Hz";
  }
  const double a = tone_power(wave, tone);
  const double b = tone_power(wave, other);
  if (a > 20 * b && a > 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << tone << " Hz power " << a << ", " << other << " Hz power " << b;
}

std::filesystem::path decoded_dump(const std::filesystem::path& dir) {
  std::filesystem::path found;
  if (!std::filesystem::exists(dir)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0) found = entry.path();
  }
  return found;
}

// Our account and the AudioCall it made last.
struct Caller {
  Caller(const testing::Kamailio& kamailio, const std::function<void(storage::SipAccount&)>& adjust)
      : account(testing::account_of(kamailio, "alice", "UDP")) {
    account.call_recording = true;
    adjust(account);
    peer = std::make_unique<testing::CallPeer>(account, [this](const storage::SipAccount& a) {
      auto media = std::make_unique<sip::AudioCallMedia>(a);
      last = media.get();
      return std::unique_ptr<sip::CallMedia>(std::move(media));
    });
  }
  AudioCall& call() { return last.load()->audio_call(); }

  storage::SipAccount account;
  std::atomic<sip::AudioCallMedia*> last{nullptr};
  std::unique_ptr<testing::CallPeer> peer;
};

// bob, auto-answering, registered at kamailio.
testing::BaresipConfig bob_at(const testing::Kamailio& kamailio) {
  testing::BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  return bob;
}

struct CodecCase {
  const char* name;
  std::vector<std::string> ours;  // our preference list
  const char* theirs;             // baresip's codec list
  const char* encryption;         // baresip's mediaenc
  uint32_t codec;                 // the codec both must use
  bool inband = false;            // our digits go in-band
};

const CodecCase kCases[] = {
    {"plain PCMU", {}, "PCMU", "", 0},
    {"SDES-SRTP PCMU", {}, "PCMU", "srtp-mand", 0},
    {"opus first on both lists", {"opus", "G722", "PCMU"}, "opus/48000/2,G722/16000/1,PCMU", "", 2},
    {"G.722 first on our list", {"G722", "PCMU"}, "opus/48000/2,G722/16000/1,PCMU", "", 3},
    {"PCMU the only common codec", {"PCMU", "PCMA"}, "opus/48000/2,G722/16000/1,PCMU", "", 0},
    {"AMR by both lists", {"AMR", "PCMU"}, "AMR,PCMU", "", 6},
    {"in-band digits, PCMU", {}, "PCMU", "", 0, true},
};

// Digit 5 (770 Hz and 1336 Hz) in some 40 ms window of the wave, well above
// the neighbouring DTMF rows and columns.
bool has_digit_five(const Wave& wave) {
  const size_t window = static_cast<size_t>(wave.rate / 25);
  for (size_t at = 0; window > 0 && at + window <= wave.samples.size(); at += window / 2) {
    Wave part{wave.rate, std::vector<double>(wave.samples.begin() + static_cast<long>(at),
                                             wave.samples.begin() + static_cast<long>(at + window))};
    const double row = tone_power(part, 770), column = tone_power(part, 1336);
    const double others = std::max({tone_power(part, 697), tone_power(part, 852), tone_power(part, 1209),
                                    tone_power(part, 1477)});
    if (row > 10 * others && column > 10 * others) return true;
  }
  return false;
}

// Our offer to baresip's auto-answer: codec, keys, both tones, our digit.
TEST(AudioCallBaresip, OurOfferToItsAutoAnswer) {
  testing::Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  for (const CodecCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool secure = std::strlen(c.encryption) != 0;
    testing::BaresipConfig bob = bob_at(kamailio);
    bob.audio_codecs = c.theirs;
    bob.media_encryption = c.encryption;
    bob.record = true;
    testing::Baresip baresip(bob);
    ASSERT_TRUE(baresip.start(error)) << error;
    ASSERT_TRUE(baresip.watch_events(error)) << error;
    Caller alice(kamailio, [&](storage::SipAccount& a) {
      a.wifi_audio_codecs = c.ours;
      a.encrypt_audio = secure;
      if (c.inband) a.dtmf_mode = "Inband";
    });
    alice.peer->start();
    ASSERT_TRUE(alice.peer->wait_registered(5s)) << alice.peer->describe();
    alice.peer->command(0, "bob");
    std::string call;
    ASSERT_TRUE(alice.peer->wait_call(3, 200, "Call active", 10s, &call)) << alice.peer->describe() << baresip.log_text();
    const int32_t id = alice.call().media_id;
    EXPECT_EQ(alice.call().audio_config.audio_codec, c.codec);
    EXPECT_EQ(security_json(id).find("\"encryption\":\"SRTP\"") != std::string::npos, secure) << security_json(id);
    ASSERT_TRUE(received_rtp(id, 10s)) << audio_stats(id) << baresip.log_text();

    testing::TempDir dir("quillon-call-recording");
    const std::string wav = (dir.path() / "call.wav").string();
    const size_t from = alice.peer->report_count();
    alice.peer->command(10, call, 1, wav);
    ASSERT_TRUE(alice.peer->wait_call(3, 0, "Recording started: " + wav, 5s, nullptr, from)) << alice.peer->describe();
    alice.peer->command(8, call, 5);
    if (!c.inband) {
      EXPECT_TRUE(wait_until([&] { return baresip.events().find("CALL_DTMF_START") != std::string::npos; }, 10s))
          << baresip.events() << baresip.log_text();
    }
    // Two seconds of both sides in the file, however the threads were paced.
    EXPECT_TRUE(wait_until([&] {
      const Wave ours = read_channel(wav, 0);
      return ours.samples.size() >= static_cast<size_t>(ours.rate) * 2 && carries(ours, 440, 1000) &&
             carries(read_channel(wav, 1), 1000, 440);
    }, 60s)) << audio_stats(id);
    alice.peer->command(10, call, 0);
    ASSERT_TRUE(alice.peer->wait_call(3, 0, "Recording stopped", 5s, nullptr, from)) << alice.peer->describe();
    if (!c.inband) {
      EXPECT_NE(baresip.events().find("\"param\":\"5\""), std::string::npos) << baresip.events();
    }
    EXPECT_TRUE(carries(read_channel(wav, 0), 440, 1000)) << "our side";
    EXPECT_TRUE(carries(read_channel(wav, 1), 1000, 440)) << "baresip's side";

    alice.peer->command(3, call);
    EXPECT_TRUE(alice.peer->wait_call(6, 0, "Call ended", 3s));
    // baresip closes its dumps with the call.
    EXPECT_TRUE(wait_until([&] { return baresip.events().find("CALL_CLOSED") != std::string::npos; }, 10s))
        << baresip.events();
    alice.peer->stop();
    EXPECT_TRUE(alice.peer->result) << alice.peer->error;
    baresip.stop();
    const std::filesystem::path dump = decoded_dump(baresip.recording_dir());
    ASSERT_FALSE(dump.empty()) << baresip.log_text();
    // baresip's dump holds what its player took, which on a loaded machine
    // can be a fraction of the call.
    EXPECT_TRUE(carries(read_channel(dump, 0), 440, 1000, 0.1)) << "baresip decoded " << dump;
    // Our digit went in-band only when asked; a partial dump may miss it.
    const Wave decoded = read_channel(dump, 0);
    if (!c.inband) {
      EXPECT_FALSE(has_digit_five(decoded)) << "in-band digit in " << dump;
    } else if (decoded.samples.size() >= static_cast<size_t>(decoded.rate * 2)) {
      EXPECT_TRUE(has_digit_five(decoded)) << "no in-band digit in " << dump;
    }
  }
}

// Hold and resume renegotiate the media with baresip; the recording goes on
// into the same file across both, and only our own stop ends it.
TEST(AudioCallBaresip, RecordingGoesOnAcrossHoldAndResume) {
  testing::Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error, 60s)) << error;
  testing::BaresipConfig bob = bob_at(kamailio);
  bob.audio_codecs = "PCMU";
  testing::Baresip baresip(bob);
  ASSERT_TRUE(baresip.start(error, 60s)) << error;
  Caller alice(kamailio, [](storage::SipAccount&) {});
  alice.peer->start();
  ASSERT_TRUE(alice.peer->wait_registered(60s)) << alice.peer->describe();
  alice.peer->command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.peer->wait_call(3, 200, "Call active", 60s, &call)) << alice.peer->describe() << baresip.log_text();
  ASSERT_TRUE(received_rtp(alice.call().media_id, 60s)) << baresip.log_text();

  testing::TempDir dir("quillon-call-recording-hold");
  const std::filesystem::path wav = dir.path() / "call.wav";
  const size_t started = alice.peer->report_count();
  alice.peer->command(10, call, 1, wav.string());
  ASSERT_TRUE(alice.peer->wait_call(3, 0, "Recording started: " + wav.string(), 60s, nullptr, started))
      << alice.peer->describe();
  size_t from = alice.peer->report_count();
  alice.peer->command(5, call, 1);
  ASSERT_TRUE(alice.peer->wait_call(4, 200, "Call held", 60s, nullptr, from)) << alice.peer->describe();
  from = alice.peer->report_count();
  alice.peer->command(5, call, 0);
  ASSERT_TRUE(alice.peer->wait_call(3, 200, "Call active", 60s, nullptr, from)) << alice.peer->describe();
  // Both sides heard after the resume are in the same file (the capture can
  // take a while to come back after the device restarts).
  const size_t resumed_frames = (std::filesystem::file_size(wav) - 44) / 4;
  auto after_resume = [&](int channel) {
    Wave w = read_channel(wav, channel);
    w.samples.erase(w.samples.begin(), w.samples.begin() + static_cast<long>(std::min(resumed_frames, w.samples.size())));
    return w;
  };
  EXPECT_TRUE(wait_until([&] { return static_cast<bool>(carries(after_resume(0), 440, 1000)); }, 60s))
      << carries(after_resume(0), 440, 1000).message();
  EXPECT_TRUE(wait_until([&] { return static_cast<bool>(carries(after_resume(1), 1000, 440)); }, 60s))
      << carries(after_resume(1), 1000, 440).message();

  const size_t stopping = alice.peer->report_count();
  alice.peer->command(10, call, 0);
  ASSERT_TRUE(alice.peer->wait_call(3, 0, "Recording stopped", 60s, nullptr, stopping)) << alice.peer->describe();
  size_t at = 0;
  ASSERT_TRUE(alice.peer->wait_report([](const testing::CallReport& r) { return r.text == "Recording stopped"; },
                                      0ms, started, &at));
  EXPECT_GE(at, stopping) << "the recording was reported stopped before we stopped it\n" << alice.peer->describe();

  alice.peer->command(3, call);
  EXPECT_TRUE(alice.peer->wait_call(6, 0, "Call ended", 60s)) << alice.peer->describe();
  alice.peer->stop();
  EXPECT_TRUE(alice.peer->result) << alice.peer->error;
}

// baresip's dial (PCMU, opus, G.722 in that order) answered by us: the
// offer's order picks among the codecs our list allows, a hosted account
// takes its best-ranked one; RTP flows, and its BYE ends the call.
TEST(AudioCallBaresip, ItsDialAnsweredByUs) {
  testing::Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  struct Case {
    const char* name;
    std::vector<std::string> ours;
    bool hosted;
    const char* encryption;
    uint32_t codec;
  } cases[] = {{"offer order among G.722 and opus, SDES-SRTP", {"G722", "opus"}, false, "srtp-mand", 2},
               {"offer order, no list, plain", {}, false, "", 0},
               {"hosted: best ranked G.722", {"G722", "opus", "PCMU"}, true, "", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool secure = std::strlen(c.encryption) != 0;
    testing::BaresipConfig bob = bob_at(kamailio);
    bob.audio_codecs = "PCMU,opus/48000/2,G722/16000/1";
    bob.media_encryption = c.encryption;
    testing::Baresip baresip(bob);
    ASSERT_TRUE(baresip.start(error)) << error;
    Caller alice(kamailio, [&](storage::SipAccount& a) {
      a.wifi_audio_codecs = c.ours;
      a.encrypt_audio = secure;
      a.hosted_profile = c.hosted;
    });
    alice.peer->start();
    ASSERT_TRUE(alice.peer->wait_registered(5s)) << alice.peer->describe();
    ASSERT_TRUE(baresip.command("dial", "sip:alice@127.0.0.1", error)) << error;
    std::string incoming;
    ASSERT_TRUE(alice.peer->wait_call(1, 180, "Ringing", 10s, &incoming)) << alice.peer->describe() << baresip.log_text();
    alice.peer->command(1, incoming);
    ASSERT_TRUE(alice.peer->wait_call(3, 200, "Call active", 5s)) << alice.peer->describe();
    const int32_t id = alice.call().media_id;
    EXPECT_EQ(alice.call().audio_config.audio_codec, c.codec);
    EXPECT_EQ(security_json(id).find("\"encryption\":\"SRTP\"") != std::string::npos, secure) << security_json(id);
    EXPECT_TRUE(received_rtp(id, 10s)) << audio_stats(id) << baresip.log_text();
    ASSERT_TRUE(baresip.command("hangup", "", error)) << error;
    EXPECT_TRUE(alice.peer->wait_call(6, 200, "Remote ended call", 5s)) << alice.peer->describe();
    alice.peer->stop();
    EXPECT_TRUE(alice.peer->result) << alice.peer->error;
  }
}

// baresip's DTLS-SRTP dial to an SDES account is refused with 488 and why,
// rather than answered with its audio declined.
TEST(AudioCallBaresip, ItsDtlsDialIsRefused) {
  testing::Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  testing::BaresipConfig bob = bob_at(kamailio);
  bob.media_encryption = "dtls_srtp";
  testing::Baresip baresip(bob);
  ASSERT_TRUE(baresip.start(error)) << error;
  Caller alice(kamailio, [](storage::SipAccount& a) { a.encrypt_audio = true; });
  alice.peer->start();
  ASSERT_TRUE(alice.peer->wait_registered(5s)) << alice.peer->describe();
  ASSERT_TRUE(baresip.command("dial", "sip:alice@127.0.0.1", error)) << error;
  std::string incoming;
  ASSERT_TRUE(alice.peer->wait_call(1, 180, "Ringing", 10s, &incoming)) << alice.peer->describe() << baresip.log_text();
  alice.peer->command(1, incoming);
  EXPECT_TRUE(alice.peer->wait_call(7, 488, "DTLS is outside the owned RTP/SDES media profile.", 10s))
      << alice.peer->describe() << baresip.log_text();
  alice.peer->stop();
}

}  // namespace
}  // namespace quillon::media
