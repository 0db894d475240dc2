#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "engines/media/srtp/owned_srtp_context.h"
#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/owned_zrtp_session.h"
#include "engines/media/transport/transport_test_support.h"

namespace quillon::media {
namespace {

using testing::eventually;
using testing::loopback_config;
using testing::make_rtp;
using testing::PacketSink;
using testing::UdpProbe;

// A ZRTP session whose progress the test drives. Keys are installed from
// inside poll(), as the real engine does from its timer processing.
class FakeZrtp : public OwnedZrtpSession {
 public:
  bool prepare(const std::string& path, uint32_t ssrc, ZrtpKeyInstaller installer, std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fail_prepare_text.empty()) {
      error = fail_prepare_text;
      return false;
    }
    trust_cache_path = path;
    local_ssrc = ssrc;
    installer_ = std::move(installer);
    return true;
  }
  void start(uint64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_.state == kZrtpIdle) status_.state = kZrtpNegotiating;
  }
  void poll(uint64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_keys_) return;
    pending_keys_ = false;
    bool ok = installer_(suite_, local_key_, remote_key_);
    if (ok) {
      keys_ready_ = true;
      status_.state = kZrtpSecure;
      status_.sas = "4x9q";
      status_.cipher = "AES-128";
    } else {
      status_.state = kZrtpFailed;
      status_.error = "Could not install ZRTP media keys";
    }
  }
  void receive_packet(const uint8_t* data, size_t length, uint64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> take_outgoing_packets() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(outgoing_);
  }
  ZrtpStatus status() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  bool receive_keys_ready() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_ready_;
  }
  void confirm_secure_media() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++confirmations_;
  }
  bool set_peer_hello_hashes(const std::vector<std::string>& hashes, std::string& error) override {
    if (hashes.empty() || hashes[0].size() < 5) {
      error = "Invalid ZRTP Hello hash in SDP";
      return false;
    }
    return true;
  }
  std::vector<std::string> local_hello_hashes() const override { return {"1.10 00ff"}; }
  bool set_sas_verified(bool verified) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_.state != kZrtpSecure || status_.sas.empty()) return false;
    status_.sas_verified = verified;
    return true;
  }

  // Test controls.
  void secure_with(int suite, std::vector<uint8_t> local, std::vector<uint8_t> remote) {
    std::lock_guard<std::mutex> lock(mutex_);
    suite_ = suite;
    local_key_ = std::move(local);
    remote_key_ = std::move(remote);
    pending_keys_ = true;
  }
  void fail(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.state = kZrtpFailed;
    status_.error = error;
  }
  void queue_outgoing(std::vector<uint8_t> packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.push_back(std::move(packet));
  }
  size_t received_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }
  int confirmations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return confirmations_;
  }

  std::string fail_prepare_text;
  std::string trust_cache_path;
  uint32_t local_ssrc = 0;

 private:
  mutable std::mutex mutex_;
  ZrtpStatus status_;
  ZrtpKeyInstaller installer_;
  bool pending_keys_ = false;
  bool keys_ready_ = false;
  int suite_ = 0;
  std::vector<uint8_t> local_key_, remote_key_;
  std::vector<std::vector<uint8_t>> received_, outgoing_;
  int confirmations_ = 0;
};

// Installs a factory handing out FakeZrtp sessions and remembers the last one.
class ZrtpSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_owned_zrtp_session_factory([this]() -> std::unique_ptr<OwnedZrtpSession> {
      auto fake = std::make_unique<FakeZrtp>();
      fake->fail_prepare_text = next_prepare_error;
      last = fake.get();
      return fake;
    });
  }
  void TearDown() override { set_owned_zrtp_session_factory(nullptr); }

  std::string next_prepare_error;
  FakeZrtp* last = nullptr;
};

std::vector<uint8_t> zrtp_packet() {
  std::vector<uint8_t> p = {0x10, 0x00, 0x00, 0x01, 'Z', 'R', 'T', 'P', 0, 0, 0, 1, 0x50, 0x5A, 0, 3};
  p.resize(28, 0);
  return p;
}

std::vector<uint8_t> key_of(int suite, uint8_t seed) {
  std::vector<uint8_t> key(srtp_key_salt_length(suite));
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + 3 * i);
  return key;
}

TEST_F(ZrtpSecurityTest, GatesMediaUntilZrtpIsSecureThenCarriesSrtp) {
  UdpProbe probe;
  PacketSink sink;
  OwnedUdpTransportSession t;
  ASSERT_EQ(t.reserve(loopback_config(300, true), sink.callbacks()), 0);
  std::string error;
  ASSERT_TRUE(t.prepare_zrtp("/tmp/trust-cache", error)) << error;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->local_ssrc, 0x0A0B0C0Du);
  EXPECT_EQ(last->trust_cache_path, "/tmp/trust-cache");
  EXPECT_EQ(t.zrtp_hello_hashes(), std::vector<std::string>{"1.10 00ff"});
  EXPECT_TRUE(t.set_zrtp_hashes({"1.10 abcdef"}, error));
  EXPECT_FALSE(t.set_zrtp_hashes({"bad"}, error));
  EXPECT_EQ(error, "Invalid ZRTP Hello hash in SDP");

  // ZRTP is in charge: SDES keys are refused and clearing does nothing.
  std::vector<uint8_t> k = key_of(0, 1);
  EXPECT_EQ(t.set_srtp_keys(0, k.data(), k.size(), k.data(), k.size()), kTransportBadArgument);
  t.clear_srtp();

  ASSERT_EQ(t.set_remote_endpoint("127.0.0.1", probe.port(), probe.port()), 0);
  ASSERT_EQ(t.start_media(), 0);
  ASSERT_TRUE(eventually([&] { return last->status().state == kZrtpNegotiating; }));
  EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"ZRTP negotiating\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
  std::vector<uint8_t> rtp = make_rtp(1);
  EXPECT_EQ(t.send_packet(rtp.data(), rtp.size(), false), kTransportZrtpNotSecure);

  // ZRTP packets travel between the peer and the session.
  probe.send_to(t.local_rtp_port(), zrtp_packet());
  ASSERT_TRUE(eventually([&] { return last->received_count() == 1; }));
  UdpProbe stranger;
  stranger.send_to(t.local_rtp_port(), zrtp_packet());
  ASSERT_TRUE(eventually([&] { return t.stats().source_rejects == 1; }));
  EXPECT_EQ(last->received_count(), 1u);
  last->queue_outgoing(zrtp_packet());
  EXPECT_EQ(probe.receive(), zrtp_packet());

  // Media before the receive keys is dropped without a count.
  probe.send_to(t.local_rtp_port(), make_rtp(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(t.stats().rtp_received, 0u);
  EXPECT_EQ(t.stats().auth_failures, 0u);

  std::vector<uint8_t> ours = key_of(2, 10), theirs = key_of(2, 20);
  last->secure_with(kSrtpAes256CmHmacSha1_80, ours, theirs);
  ASSERT_TRUE(eventually([&] { return last->status().state == kZrtpSecure; }));
  auto far = OwnedSrtpContext::create();
  ASSERT_EQ(far->install_keys(2, theirs.data(), theirs.size(), ours.data(), ours.size()), 0);
  std::vector<uint8_t> wire = make_rtp(3);
  ASSERT_EQ(far->protect_rtp(wire), 0);
  probe.send_to(t.local_rtp_port(), wire);
  ASSERT_TRUE(sink.wait_for(false, 1));
  EXPECT_EQ(sink.rtp()[0], make_rtp(3));
  EXPECT_EQ(last->confirmations(), 1);
  ASSERT_EQ(t.send_packet(rtp.data(), rtp.size(), false), 0);
  std::vector<uint8_t> got = probe.receive();
  ASSERT_EQ(far->unprotect_rtp(got), 0);
  EXPECT_EQ(got, rtp);

  EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"ZRTP-SRTP\",\"zrtpSas\":\"4x9q\",\"zrtpVerified\":false}");
  EXPECT_FALSE(t.verify_sas("4x9r", true));
  EXPECT_FALSE(t.verify_sas("", true));
  EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"ZRTP-SRTP\",\"zrtpSas\":\"4x9q\",\"zrtpVerified\":false}");
  EXPECT_TRUE(t.verify_sas("4x9q", true));
  EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"ZRTP-SRTP\",\"zrtpSas\":\"4x9q\",\"zrtpVerified\":true}");
  std::string fragment = t.security_json();
  EXPECT_EQ(fragment, ",\"remoteAddress\":\"127.0.0.1\",\"remotePort\":" + std::to_string(probe.port()) +
                          ",\"localAddress\":\"127.0.0.1\",\"localPort\":" + std::to_string(t.local_rtp_port()) +
                          ",\"encryption\":\"ZRTP-SRTP\",\"zrtpSas\":\"4x9q\",\"zrtpVerified\":true"
                          ",\"natKeepalivesSent\":0");
  std::string ok_text = "untouched";
  EXPECT_TRUE(t.security_error(ok_text));
  EXPECT_EQ(ok_text, "untouched");

  // Closing drops ZRTP: a new reservation starts without it.
  t.close();
  ASSERT_EQ(t.reserve(loopback_config(300, true), sink.callbacks()), 0);
  EXPECT_TRUE(t.zrtp_hello_hashes().empty());
  EXPECT_FALSE(t.set_zrtp_hashes({"1.10 abcdef"}, error));
  EXPECT_EQ(error, "ZRTP is not configured");
}

TEST_F(ZrtpSecurityTest, FailedZrtpShowsInBothTextsAndTheSecurityError) {
  struct Case {
    std::string engine_error;
    std::string expected;
  } kCases[] = {{"ZRTP negotiation timed out", "ZRTP negotiation timed out"},
                {"", "ZRTP is required but the peer did not negotiate it"}};
  for (const Case& c : kCases) {
    PacketSink sink;
    OwnedUdpTransportSession t;
    ASSERT_EQ(t.reserve(loopback_config(310, true), sink.callbacks()), 0);
    std::string error;
    ASSERT_TRUE(t.prepare_zrtp("cache", error));
    last->fail(c.engine_error);
    EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"ZRTP failed\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
    EXPECT_NE(t.security_json().find(",\"encryption\":\"ZRTP failed\",\"zrtpSas\":\"\",\"zrtpVerified\":false,"),
              std::string::npos);
    EXPECT_FALSE(t.security_error(error));
    EXPECT_EQ(error, c.expected);
    EXPECT_FALSE(t.verify_sas("4x9q", true));
  }
}

TEST_F(ZrtpSecurityTest, PrepareIsOnlyAllowedBeforeMediaAndWithoutSdesKeys) {
  PacketSink sink;
  std::string error;
  OwnedUdpTransportSession idle;
  EXPECT_FALSE(idle.prepare_zrtp("cache", error));
  EXPECT_EQ(error, "ZRTP must be configured before media starts");

  OwnedUdpTransportSession keyed;
  ASSERT_EQ(keyed.reserve(loopback_config(320, true), sink.callbacks()), 0);
  std::vector<uint8_t> k = key_of(4, 1);
  ASSERT_EQ(keyed.set_srtp_keys(4, k.data(), k.size(), k.data(), k.size()), 0);
  error.clear();
  EXPECT_FALSE(keyed.prepare_zrtp("cache", error));
  EXPECT_EQ(error, "ZRTP must be configured before media starts");

  OwnedUdpTransportSession started;
  ASSERT_EQ(started.reserve(loopback_config(321, true), sink.callbacks()), 0);
  ASSERT_EQ(started.set_remote_endpoint("127.0.0.1", 9, 9), 0);
  ASSERT_EQ(started.start_media(), 0);
  error.clear();
  EXPECT_FALSE(started.prepare_zrtp("cache", error));
  EXPECT_EQ(error, "ZRTP must be configured before media starts");

  OwnedUdpTransportSession twice;
  ASSERT_EQ(twice.reserve(loopback_config(322, true), sink.callbacks()), 0);
  next_prepare_error = "ZRTP random generation failed";
  EXPECT_FALSE(twice.prepare_zrtp("cache", error));
  EXPECT_EQ(error, "ZRTP random generation failed");
  EXPECT_EQ(twice.security_summary_json(), "{\"encryption\":\"None\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
  next_prepare_error.clear();
  ASSERT_TRUE(twice.prepare_zrtp("cache", error));
  EXPECT_FALSE(twice.prepare_zrtp("cache", error));

  set_owned_zrtp_session_factory(nullptr);
  OwnedUdpTransportSession unavailable;
  ASSERT_EQ(unavailable.reserve(loopback_config(323, true), sink.callbacks()), 0);
  EXPECT_FALSE(unavailable.prepare_zrtp("cache", error));
  EXPECT_EQ(error, "ZRTP is not available");
}

TEST(TransportSecurity, SummaryAndFragmentWithoutZrtp) {
  PacketSink sink;
  OwnedUdpTransportSession t;
  OwnedUdpTransportConfig config = loopback_config(330, true);
  config.bind_address.clear();
  ASSERT_EQ(t.reserve(config, sink.callbacks()), 0);
  EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"None\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
  EXPECT_EQ(t.security_json(), ",\"remoteAddress\":\"\",\"remotePort\":0,\"localAddress\":\"\",\"localPort\":" +
                                   std::to_string(t.local_rtp_port()) +
                                   ",\"encryption\":\"None\",\"natKeepalivesSent\":0");
  std::vector<uint8_t> k = key_of(1, 7);
  EXPECT_EQ(OwnedUdpTransportSession().set_srtp_keys(1, k.data(), k.size(), k.data(), k.size()),
            kTransportNotReserved);
  ASSERT_EQ(t.set_srtp_keys(1, k.data(), k.size(), k.data(), k.size()), 0);
  EXPECT_EQ(t.set_srtp_keys(1, k.data(), 29, k.data(), k.size()), kSrtpBadKeyLength);
  ASSERT_EQ(t.set_remote_endpoint("127.0.0.1", 4000, 4001), 0);
  // No bind address: the local address is the one routed toward the peer.
  EXPECT_EQ(t.security_json(), ",\"remoteAddress\":\"127.0.0.1\",\"remotePort\":4000,\"localAddress\":\"127.0.0.1\""
                               ",\"localPort\":" +
                                   std::to_string(t.local_rtp_port()) +
                                   ",\"encryption\":\"SRTP\",\"natKeepalivesSent\":0");
  t.clear_srtp();
  EXPECT_EQ(t.security_summary_json(), "{\"encryption\":\"None\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
  std::string error = "untouched";
  EXPECT_TRUE(t.security_error(error));
  EXPECT_EQ(error, "untouched");
}

}  // namespace
}  // namespace quillon::media
