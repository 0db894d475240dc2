// SDES-SRTP media with a real peer: baresip answers a call that the test
// places by hand over UDP SIP, and the two exchange PCMU under
// AES_CM_128_HMAC_SHA1_80 or AEAD_AES_256_GCM through our transport.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engines/media/codecs/g711.h"
#include "engines/media/srtp/owned_srtp_context.h"
#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/transport_test_support.h"
#include "platform/secure_random.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

using quillon::testing::PeerProcess;
using quillon::testing::read_text;
using quillon::testing::TempDir;
using testing::loopback_config;
using testing::PacketSink;
using testing::UdpProbe;

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> out(text.size());
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// The value after `prefix` on the first line that contains it.
std::string line_value(const std::string& message, const std::string& prefix) {
  size_t at = message.find(prefix);
  if (at == std::string::npos) return {};
  at += prefix.size();
  size_t end = message.find_first_of("\r\n", at);
  return message.substr(at, end - at);
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// RMS of the 16-bit samples in a WAV file's data chunk; -1 when there are none.
double wav_rms(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = data.find("data");
  if (at == std::string::npos || data.size() < at + 8 + 2) return -1;
  const char* samples = data.data() + at + 8;
  size_t count = (data.size() - at - 8) / 2;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    int16_t s;
    std::memcpy(&s, samples + 2 * i, 2);
    sum += static_cast<double>(s) * s;
  }
  return count == 0 ? -1 : std::sqrt(sum / static_cast<double>(count));
}

struct SdesSuite {
  const char* name;
  int suite;
  size_t key_salt;
};

class OwnedUdpTransportBaresip : public ::testing::TestWithParam<SdesSuite> {};

TEST_P(OwnedUdpTransportBaresip, ExchangesSdesSrtpWithBaresip) {
  const SdesSuite& suite = GetParam();
  ASSERT_FALSE(quillon::testing::find_program("baresip").empty()) << "baresip is not installed";
  TempDir dir("quillon-baresip-srtp");
  std::vector<int> ports = quillon::testing::free_ports(2);
  int sip_port = ports[0];
  int rtp_base = ports[1];
  dir.write("config", "sip_listen 127.0.0.1:" + std::to_string(sip_port) +
                          "\n"
                          "net_interface 127.0.0.1\n"
                          "audio_player aubridge,quillon\n"
                          "audio_source ausine,1000\n"
                          "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
                          "rtp_ports " +
                          std::to_string(rtp_base) + "-" + std::to_string(rtp_base + 1) +
                          "\n"
                          "module_path /usr/lib/baresip/modules\n"
                          "module g711.so\nmodule ausine.so\nmodule aubridge.so\nmodule sndfile.so\nmodule srtp.so\n"
                          "module_app account.so\n"
                          "snd_path " +
                          (dir.path() / "rec").string() + "\n");
  dir.write("accounts", "<sip:bob@127.0.0.1>;regint=0;answermode=auto;mediaenc=srtp-mand;audio_codecs=PCMU\n");
  std::filesystem::create_directories(dir.path() / "rec");
  std::filesystem::path log = dir.path() / "baresip.log";
  PeerProcess baresip;
  std::string error;
  ASSERT_TRUE(baresip.start({"baresip", "-f", dir.path().string()}, log, error)) << error;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_text(log).find("baresip is ready") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(read_text(log).find("baresip is ready"), std::string::npos) << read_text(log);

  PacketSink sink;
  OwnedUdpTransportSession transport;
  OwnedUdpTransportConfig config = loopback_config(500, false);
  config.receive_payload_type = 0;
  config.local_ssrc = 0x51A7E001;
  ASSERT_EQ(transport.reserve(config, sink.callbacks()), 0);
  std::vector<uint8_t> local_key(suite.key_salt);
  ASSERT_TRUE(platform::secure_random_bytes(local_key.data(), local_key.size()));

  UdpProbe sip;
  std::string me = "127.0.0.1:" + std::to_string(sip.port());
  std::string peer = "127.0.0.1:" + std::to_string(sip_port);
  std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                    std::to_string(transport.local_rtp_port()) +
                    " RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\na=rtcp:" + std::to_string(transport.local_rtcp_port()) +
                    "\r\na=crypto:1 " + suite.name + " inline:" + base64(local_key) + "\r\na=sendrecv\r\n";
  std::string common = "From: <sip:alice@" + me + ">;tag=qv1\r\nCall-ID: srtp-interop@127.0.0.1\r\nMax-Forwards: 70\r\n";
  std::string invite = "INVITE sip:bob@" + peer + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                       ";branch=z9hG4bK-qv-invite;rport\r\n" + common + "To: <sip:bob@" + peer +
                       ">\r\nCSeq: 1 INVITE\r\nContact: <sip:alice@" + me +
                       ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                       "\r\n\r\n" + sdp;
  sip.send_to(static_cast<uint16_t>(sip_port), std::vector<uint8_t>(invite.begin(), invite.end()));
  std::string answer;
  for (int i = 0; i < 10 && answer.rfind("SIP/2.0 200", 0) != 0; ++i) answer = as_text(sip.receive(1000));
  ASSERT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer << read_text(log);

  std::string media = line_value(answer, "m=audio ");
  uint16_t remote_rtp = static_cast<uint16_t>(std::stoi(media));
  std::string rtcp_attr = line_value(answer, "a=rtcp:");
  uint16_t remote_rtcp = rtcp_attr.empty() ? static_cast<uint16_t>(remote_rtp + 1)
                                           : static_cast<uint16_t>(std::stoi(rtcp_attr));
  std::string crypto = line_value(answer, std::string(suite.name) + " inline:");
  crypto = crypto.substr(0, crypto.find_first_of("| "));
  std::vector<uint8_t> remote_key = unbase64(crypto);
  ASSERT_EQ(remote_key.size(), suite.key_salt) << answer;
  ASSERT_EQ(transport.set_srtp_keys(suite.suite, local_key.data(), local_key.size(), remote_key.data(),
                                    remote_key.size()),
            0);
  ASSERT_EQ(transport.set_remote_endpoint(line_value(answer, "c=IN IP4 "), remote_rtp, remote_rtcp), 0);
  ASSERT_EQ(transport.start_media(), 0);

  std::string to = "To: " + line_value(answer, "\nTo: ") + "\r\n";
  std::string contact = line_value(answer, "\nContact: <");
  contact = contact.substr(0, contact.find('>'));
  std::string ack = "ACK " + contact + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK-qv-ack;rport\r\n" +
                    common + to + "CSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n";
  sip.send_to(static_cast<uint16_t>(sip_port), std::vector<uint8_t>(ack.begin(), ack.end()));

  // One second of a 1 kHz tone, 20 ms per packet.
  double phase = 0;
  for (uint16_t n = 0; n < 50; ++n) {
    std::vector<uint8_t> packet = {0x80, static_cast<uint8_t>(n == 0 ? 0x80 : 0x00), 0x10, static_cast<uint8_t>(n)};
    uint32_t timestamp = 160u * n;
    for (uint32_t v : {timestamp, config.local_ssrc}) {
      for (int s = 24; s >= 0; s -= 8) packet.push_back(static_cast<uint8_t>(v >> s));
    }
    for (int i = 0; i < 160; ++i) {
      packet.push_back(linear_to_ulaw(static_cast<int16_t>(12000 * std::sin(phase))));
      phase += 2 * M_PI * 1000.0 / 8000.0;
    }
    ASSERT_EQ(transport.send_packet(packet.data(), packet.size(), false), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(sink.wait_for(false, 20)) << read_text(log);
  OwnedUdpTransportStats stats = transport.stats();
  // baresip opens its stream with one plain RTCP APP "PING" (16 bytes), which
  // fails as SRTCP; everything else it sends must authenticate.
  EXPECT_LE(stats.auth_failures, 1u);
  EXPECT_GE(stats.rtcp_received, 1u);
  EXPECT_EQ(stats.payload_type_rejects, 0u);
  EXPECT_EQ(stats.source_rejects, 0u);
  EXPECT_EQ(stats.rtp_sent, 50u);
  std::vector<std::vector<uint8_t>> received = sink.rtp();
  EXPECT_EQ(received[0][1] & 0x7F, 0);
  EXPECT_EQ(received[0].size(), 12u + 160u);  // tag removed
  EXPECT_EQ(transport.security_summary_json(), "{\"encryption\":\"SRTP\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");

  std::string bye = "BYE " + contact + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK-qv-bye;rport\r\n" +
                    common + to + "CSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n";
  sip.send_to(static_cast<uint16_t>(sip_port), std::vector<uint8_t>(bye.begin(), bye.end()));
  sip.receive(1000);
  transport.close();
  baresip.stop();

  // baresip decoded our tone: its decoder dump is far from silence.
  double rms = -1;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "rec")) {
    std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0) rms = wav_rms(entry.path());
  }
  EXPECT_GT(rms, 2000.0) << read_text(log);
}

INSTANTIATE_TEST_SUITE_P(Suites, OwnedUdpTransportBaresip,
                         ::testing::Values(SdesSuite{"AES_CM_128_HMAC_SHA1_80", kSrtpAesCm128HmacSha1_80, 30},
                                           SdesSuite{"AEAD_AES_256_GCM", kSrtpAeadAes256Gcm, 44}),
                         [](const ::testing::TestParamInfo<SdesSuite>& info) {
                           return std::string(info.param.suite == kSrtpAeadAes256Gcm ? "Gcm256" : "AesCm128");
                         });

}  // namespace
}  // namespace quillon::media
