// Two UDP media transports on loopback, each keyed by our ZRTP session: the
// whole road from the first Hello to SRTP media both ways.

#include <gtest/gtest.h>

#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/transport_test_support.h"
#include "engines/media/zrtp/owned_zrtp_session_impl.h"
#include "engines/media/zrtp/zrtp_test_support.h"

namespace quillon::media {
namespace {

std::string sas_of(const std::string& summary) {
  const std::string key = "\"zrtpSas\":\"";
  const size_t at = summary.find(key);
  if (at == std::string::npos) return "";
  return summary.substr(at + key.size(), summary.find('"', at + key.size()) - at - key.size());
}

TEST(ZrtpTransportLoopbackTest, TransportsNegotiateZrtpAndCarrySrtp) {
  install_owned_zrtp_session_factory();
  testing::ScratchFolder folder;
  testing::PacketSink sink_a, sink_b;
  OwnedUdpTransportSession a, b;
  auto config_a = testing::loopback_config(901, true);
  auto config_b = testing::loopback_config(902, true);
  config_a.local_ssrc = 0x0A0A0A0A;
  config_b.local_ssrc = 0x0B0B0B0B;
  ASSERT_EQ(a.reserve(config_a, sink_a.callbacks()), 0);
  ASSERT_EQ(b.reserve(config_b, sink_b.callbacks()), 0);
  std::string error;
  ASSERT_TRUE(a.prepare_zrtp(folder.path() + "/zrtp/a.zid", error)) << error;
  ASSERT_TRUE(b.prepare_zrtp(folder.path() + "/zrtp/b.zid", error)) << error;
  // What the SDP carries: each side's Hello hash binds the other's Hello.
  ASSERT_TRUE(a.set_zrtp_hashes(b.zrtp_hello_hashes(), error)) << error;
  ASSERT_TRUE(b.set_zrtp_hashes(a.zrtp_hello_hashes(), error)) << error;
  ASSERT_EQ(a.set_remote_endpoint("127.0.0.1", b.local_rtp_port(), b.local_rtp_port()), 0);
  ASSERT_EQ(b.set_remote_endpoint("127.0.0.1", a.local_rtp_port(), a.local_rtp_port()), 0);
  ASSERT_EQ(a.start_media(), 0);
  ASSERT_EQ(b.start_media(), 0);

  ASSERT_TRUE(testing::eventually(
      [&] {
        return a.security_summary_json().find("ZRTP-SRTP") != std::string::npos &&
               b.security_summary_json().find("ZRTP-SRTP") != std::string::npos;
      },
      8000))
      << a.security_summary_json() << " " << b.security_summary_json();
  const std::string sas = sas_of(a.security_summary_json());
  EXPECT_EQ(sas.size(), 4u);
  EXPECT_EQ(sas, sas_of(b.security_summary_json()));
  EXPECT_TRUE(a.security_error(error));

  const auto from_a = testing::make_rtp(1, 0, 0x0A0A0A0A);
  const auto from_b = testing::make_rtp(7, 0, 0x0B0B0B0B);
  ASSERT_EQ(a.send_packet(from_a.data(), from_a.size(), false), 0);
  ASSERT_EQ(b.send_packet(from_b.data(), from_b.size(), false), 0);
  ASSERT_TRUE(sink_b.wait_for(false, 1));
  ASSERT_TRUE(sink_a.wait_for(false, 1));
  EXPECT_EQ(sink_b.rtp()[0], from_a);
  EXPECT_EQ(sink_a.rtp()[0], from_b);

  EXPECT_FALSE(a.verify_sas(sas + "x", true));
  EXPECT_TRUE(a.verify_sas(sas, true));
  EXPECT_NE(a.security_summary_json().find("\"zrtpVerified\":true"), std::string::npos);

  a.close();
  b.close();
  set_owned_zrtp_session_factory(nullptr);
}

}  // namespace
}  // namespace quillon::media
