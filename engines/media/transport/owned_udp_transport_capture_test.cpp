// QoS marking as it leaves the socket, seen by a real capture on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/transport_test_support.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

using quillon::testing::PeerProcess;
using quillon::testing::read_text;
using quillon::testing::TempDir;
using testing::loopback_config;
using testing::make_rtp;
using testing::PacketSink;
using testing::UdpProbe;

TEST(OwnedUdpTransportCapture, TsharkSeesTheDscpOfRtpAndRtcp) {
  ASSERT_FALSE(quillon::testing::find_program("tshark").empty()) << "tshark is not installed";
  TempDir dir("quillon-qos-capture");
  UdpProbe probe;
  std::filesystem::path log = dir.path() / "tshark.log";
  PeerProcess tshark;
  std::string error;
  ASSERT_TRUE(tshark.start({"tshark", "-i", "lo", "-l", "-n", "-f", "udp dst port " + std::to_string(probe.port()),
                            "-c", "2", "-a", "duration:60", "-T", "fields", "-e", "ip.dsfield.dscp", "-e",
                            "udp.srcport"},
                           log, error))
      << error;
  // tshark loads every dissector first: on a busy machine that takes a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (read_text(log).find("Capture started") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(read_text(log).find("Capture started"), std::string::npos) << read_text(log);

  PacketSink sink;
  OwnedUdpTransportSession t;
  OwnedUdpTransportConfig config = loopback_config(400, false);
  config.qos_enabled = true;
  config.rtp_traffic_class = 184;   // EF
  config.rtcp_traffic_class = 104;  // AF31
  ASSERT_EQ(t.reserve(config, sink.callbacks()), 0);
  ASSERT_EQ(t.set_remote_endpoint("127.0.0.1", probe.port(), probe.port()), 0);
  ASSERT_EQ(t.start_media(), 0);
  std::vector<uint8_t> rtp = make_rtp(1);
  std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 9};
  // The capture may start a moment after it says so: send pairs until it has two packets.
  int status = -1;
  for (int attempt = 0; attempt < 60 && status == -1; ++attempt) {
    ASSERT_EQ(t.send_packet(rtp.data(), rtp.size(), false), 0);
    ASSERT_EQ(t.send_packet(rr.data(), rr.size(), true), 0);
    status = tshark.wait(std::chrono::milliseconds(250));
  }
  std::string text = read_text(log);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("46\t" + std::to_string(t.local_rtp_port())), std::string::npos) << text;
  EXPECT_NE(text.find("26\t" + std::to_string(t.local_rtcp_port())), std::string::npos) << text;
}

}  // namespace
}  // namespace quillon::media
