#include "engines/media/transport/owned_udp_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "engines/media/rtp/rtcp_packet.h"
#include "engines/media/srtp/owned_srtp_context.h"
#include "engines/media/transport/media_registry.h"
#include "engines/media/transport/owned_media_log.h"
#include "engines/media/transport/transport_test_support.h"

// Every setsockopt of this test program passes through here (linked with
// --wrap=setsockopt), so a test can have the system refuse traffic classes.
namespace {
std::atomic<bool> g_refuse_traffic_class{false};

struct RefuseTrafficClasses {
  RefuseTrafficClasses() { g_refuse_traffic_class = true; }
  ~RefuseTrafficClasses() { g_refuse_traffic_class = false; }
};
}  // namespace

extern "C" int __real_setsockopt(int fd, int level, int name, const void* value, socklen_t length);
extern "C" int __wrap_setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  bool traffic_class = (level == IPPROTO_IP && name == IP_TOS) || (level == IPPROTO_IPV6 && name == IPV6_TCLASS);
  if (g_refuse_traffic_class && traffic_class) {
    errno = EINVAL;
    return -1;
  }
  return __real_setsockopt(fd, level, name, value, length);
}

namespace quillon::media {
namespace {

using testing::eventually;
using testing::loopback_config;
using testing::make_rtp;
using testing::make_sender_report;
using testing::PacketSink;
using testing::UdpProbe;

std::vector<uint8_t> key_of(int suite, uint8_t seed) {
  std::vector<uint8_t> key(srtp_key_salt_length(suite));
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed * 31 + i);
  return key;
}

int traffic_class_of(int fd, bool ipv6 = false) {
  int value = -1;
  socklen_t length = sizeof(value);
  if (ipv6) {
    getsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &value, &length);
  } else {
    getsockopt(fd, IPPROTO_IP, IP_TOS, &value, &length);
  }
  return value;
}

// Two transports pointed at each other on 127.0.0.1.
struct Pair {
  PacketSink sink_a, sink_b;
  OwnedUdpTransportSession a, b;

  void open(int32_t call_id, bool mux, int suite) {
    ASSERT_EQ(a.reserve(loopback_config(call_id, mux), sink_a.callbacks()), 0);
    ASSERT_EQ(b.reserve(loopback_config(call_id + 1, mux), sink_b.callbacks()), 0);
    ASSERT_EQ(a.set_remote_endpoint("127.0.0.1", b.local_rtp_port(), b.local_rtcp_port()), 0);
    ASSERT_EQ(b.set_remote_endpoint("127.0.0.1", a.local_rtp_port(), a.local_rtcp_port()), 0);
    if (suite >= 0) {
      std::vector<uint8_t> ka = key_of(suite, 1), kb = key_of(suite, 2);
      ASSERT_EQ(a.set_srtp_keys(suite, ka.data(), ka.size(), kb.data(), kb.size()), 0);
      ASSERT_EQ(b.set_srtp_keys(suite, kb.data(), kb.size(), ka.data(), ka.size()), 0);
    }
    ASSERT_EQ(a.start_media(), 0);
    ASSERT_EQ(b.start_media(), 0);
  }
};

TEST(OwnedUdpTransport, ExchangesRtpAndRtcpInTheClearAndUnderEverySuite) {
  struct Case {
    int suite;
    bool mux;
  } kCases[] = {{-1, false}, {-1, true}, {0, false}, {1, true}, {2, false}, {3, true},
                {4, false},  {5, true},  {6, false}, {7, true}};
  int32_t call_id = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE("suite " + std::to_string(c.suite) + (c.mux ? " mux" : ""));
    Pair pair;
    pair.open(call_id, c.mux, c.suite);
    call_id += 2;
    std::vector<uint8_t> rtp = make_rtp(1);
    std::vector<uint8_t> sr = make_sender_report(0x11223344, 0x0001ABCD, 0x12340000);
    ASSERT_EQ(pair.a.send_packet(rtp.data(), rtp.size(), false), 0);
    ASSERT_EQ(pair.a.send_packet(sr.data(), sr.size(), true), 0);
    std::vector<uint8_t> back = make_rtp(500, 111, 0x55667788);
    ASSERT_EQ(pair.b.send_packet(back.data(), back.size(), false), 0);
    ASSERT_TRUE(pair.sink_b.wait_for(false, 1));
    ASSERT_TRUE(pair.sink_b.wait_for(true, 1));
    ASSERT_TRUE(pair.sink_a.wait_for(false, 1));
    EXPECT_EQ(pair.sink_b.rtp()[0], rtp);
    EXPECT_EQ(pair.sink_b.rtcp()[0], sr);
    EXPECT_EQ(pair.sink_a.rtp()[0], back);
    EXPECT_EQ(pair.b.security_summary_json(),
              std::string("{\"encryption\":\"") + (c.suite >= 0 ? "SRTP" : "None") +
                  "\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
    OwnedUdpTransportStats sa = pair.a.stats(), sb = pair.b.stats();
    EXPECT_EQ(sa.rtp_sent, 1u);
    EXPECT_EQ(sa.rtcp_sent, 1u);
    EXPECT_EQ(sb.rtp_received, 1u);
    EXPECT_EQ(sb.rtcp_received, 1u);
    EXPECT_EQ(sb.sender_reports_received, 1u);
    EXPECT_EQ(sb.last_lsr, 0xABCD1234u);
    EXPECT_EQ(sb.expected, 1u);
    EXPECT_EQ(sb.auth_failures, 0u);
    EXPECT_EQ(sa.rtp_received, 1u);
  }
}

// The far end is a plain socket that protects with its own SRTP context.
struct ProbedTransport {
  UdpProbe probe;
  PacketSink sink;
  OwnedUdpTransportSession transport;
  std::unique_ptr<OwnedSrtpContext> far = OwnedSrtpContext::create();

  void open(OwnedUdpTransportConfig config, int suite = -1, bool start = true) {
    ASSERT_EQ(transport.reserve(config, sink.callbacks()), 0);
    ASSERT_EQ(transport.set_remote_endpoint("127.0.0.1", probe.port(), probe.port()), 0);
    if (suite >= 0) {
      std::vector<uint8_t> ours = key_of(suite, 3), theirs = key_of(suite, 4);
      ASSERT_EQ(transport.set_srtp_keys(suite, ours.data(), ours.size(), theirs.data(), theirs.size()), 0);
      ASSERT_EQ(far->install_keys(suite, theirs.data(), theirs.size(), ours.data(), ours.size()), 0);
    }
    if (start) {
      ASSERT_EQ(transport.start_media(), 0);
    }
  }
  void send_rtp(const std::vector<uint8_t>& bytes) { probe.send_to(transport.local_rtp_port(), bytes); }
};

TEST(OwnedUdpTransport, RefusesTamperedAndReplayedSrtpAndCountsThem) {
  ProbedTransport t;
  t.open(loopback_config(120, true), kSrtpAesCm128HmacSha1_80);
  std::vector<uint8_t> wire = make_rtp(10);
  ASSERT_EQ(t.far->protect_rtp(wire), 0);
  std::vector<uint8_t> tampered = wire;
  tampered[15] ^= 0x40;
  t.send_rtp(tampered);
  t.send_rtp(wire);
  t.send_rtp(wire);  // replay
  std::vector<uint8_t> rtcp = make_sender_report(1, 2, 3);
  ASSERT_EQ(t.far->protect_rtcp(rtcp), 0);
  std::vector<uint8_t> bad_rtcp = rtcp;
  bad_rtcp[9] ^= 1;
  t.send_rtp(bad_rtcp);
  t.send_rtp(make_rtp(11));  // plain RTP to an SRTP stream
  ASSERT_TRUE(eventually([&] { return t.transport.stats().auth_failures == 4; }));
  EXPECT_EQ(t.transport.stats().rtp_received, 1u);
  EXPECT_EQ(t.sink.rtp()[0], make_rtp(10));
  EXPECT_EQ(t.transport.stats().rtcp_received, 0u);

  // Our own sends reach the far end protected.
  std::vector<uint8_t> out = make_rtp(77);
  ASSERT_EQ(t.transport.send_packet(out.data(), out.size(), false), 0);
  std::vector<uint8_t> got = t.probe.receive();
  EXPECT_EQ(got.size(), out.size() + 10);
  ASSERT_EQ(t.far->unprotect_rtp(got), 0);
  EXPECT_EQ(got, out);
}

TEST(OwnedUdpTransport, SourceFilteringFollowsTheConfiguration) {
  // Without follow source only the exact remote endpoint is accepted.
  {
    ProbedTransport t;
    t.open(loopback_config(130, true));
    UdpProbe other_port;
    other_port.send_to(t.transport.local_rtp_port(), make_rtp(1));
    t.send_rtp(make_rtp(2));
    ASSERT_TRUE(t.sink.wait_for(false, 1));
    EXPECT_TRUE(eventually([&] { return t.transport.stats().source_rejects == 1; }));
    EXPECT_EQ(t.transport.stats().rtp_received, 1u);
  }
  // Follow source without SRTP: same host, new port is learned; another host is refused.
  {
    ProbedTransport t;
    OwnedUdpTransportConfig config = loopback_config(131, true);
    config.follow_source = true;
    t.open(config);
    UdpProbe moved;
    UdpProbe other_host("127.0.0.2");
    moved.send_to(t.transport.local_rtp_port(), make_rtp(1));
    ASSERT_TRUE(t.sink.wait_for(false, 1));
    other_host.send_to(t.transport.local_rtp_port(), make_rtp(2));
    ASSERT_TRUE(eventually([&] { return t.transport.stats().source_rejects == 1; }));
    std::vector<uint8_t> answer = make_rtp(9);
    ASSERT_EQ(t.transport.send_packet(answer.data(), answer.size(), false), 0);
    EXPECT_EQ(moved.receive(), answer);
  }
  // Follow source with SRTP: any host is accepted once it authenticates.
  {
    ProbedTransport t;
    OwnedUdpTransportConfig config = loopback_config(132, true);
    config.follow_source = true;
    t.open(config, kSrtpAeadAes128Gcm);
    UdpProbe other_host("127.0.0.2");
    std::vector<uint8_t> wire = make_rtp(1);
    ASSERT_EQ(t.far->protect_rtp(wire), 0);
    other_host.send_to(t.transport.local_rtp_port(), wire);
    ASSERT_TRUE(t.sink.wait_for(false, 1));
    EXPECT_EQ(t.transport.stats().source_rejects, 0u);
    std::vector<uint8_t> answer = make_rtp(9);
    ASSERT_EQ(t.transport.send_packet(answer.data(), answer.size(), false), 0);
    std::vector<uint8_t> got = other_host.receive();
    ASSERT_EQ(t.far->unprotect_rtp(got), 0);
    EXPECT_EQ(got, answer);
  }
}

TEST(OwnedUdpTransport, FiltersPayloadTypeSsrcAndMalformedPackets) {
  ProbedTransport t;
  OwnedUdpTransportConfig config = loopback_config(140, false);
  config.receive_payload_type = 0;
  config.receive_ssrc = 0x11223344;
  t.open(config);
  t.send_rtp(make_rtp(1, 8));                   // payload type reject
  t.send_rtp(make_rtp(2, 0, 0x99999999));       // SSRC reject
  t.send_rtp(std::vector<uint8_t>{0x40, 0, 1});  // malformed RTP
  t.probe.send_to(t.transport.local_rtcp_port(), std::vector<uint8_t>(6, 0x80));  // malformed RTCP
  t.send_rtp(make_rtp(3, 0));
  ASSERT_TRUE(t.sink.wait_for(false, 1));
  ASSERT_TRUE(eventually([&] { return t.transport.stats().malformed == 2; }));
  OwnedUdpTransportStats s = t.transport.stats();
  EXPECT_EQ(s.payload_type_rejects, 1u);
  EXPECT_EQ(s.ssrc_rejects, 1u);
  EXPECT_EQ(s.rtp_received, 1u);

  // A changed receive format while media runs restarts the statistics.
  EXPECT_EQ(t.transport.set_receive_format(8, 8000), kTransportBadArgument);
  ASSERT_EQ(t.transport.change_receive_format(8, 8000), 0);
  EXPECT_EQ(t.transport.stats().expected, 0u);
  t.send_rtp(make_rtp(4, 8));
  ASSERT_TRUE(t.sink.wait_for(false, 2));
}

TEST(OwnedUdpTransport, SsrcChangeNeedsTwoConsecutivePackets) {
  ProbedTransport t;
  t.open(loopback_config(141, true));
  t.send_rtp(make_rtp(1, 111, 1));
  ASSERT_TRUE(t.sink.wait_for(false, 1));
  t.send_rtp(make_rtp(50, 111, 2));  // stray: refused by the statistics
  ASSERT_TRUE(eventually([&] { return t.transport.stats().ssrc_rejects == 1; }));
  t.send_rtp(make_rtp(51, 111, 2));  // second in a row: followed
  ASSERT_TRUE(t.sink.wait_for(false, 2));
  EXPECT_EQ(t.transport.stats().highest_sequence, 51u);
}

TEST(OwnedUdpTransport, HoldsEarlyPacketsAndReplaysTheNewest512InOrder) {
  ProbedTransport t;
  t.open(loopback_config(150, true), -1, false);
  for (uint16_t seq = 0; seq < 515; ++seq) {
    t.send_rtp(make_rtp(seq, 111, 0x11223344, 20));
    if (seq % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(t.sink.rtp().empty());
  ASSERT_EQ(t.transport.start_media(), 0);
  ASSERT_TRUE(t.sink.wait_for(false, 512));
  std::vector<std::vector<uint8_t>> got = t.sink.rtp();
  ASSERT_EQ(got.size(), 512u);
  for (size_t i = 0; i < got.size(); ++i) {
    uint16_t seq = static_cast<uint16_t>((got[i][2] << 8) | got[i][3]);
    ASSERT_EQ(seq, i + 3) << i;
  }
  // Afterwards datagrams pass straight through.
  t.send_rtp(make_rtp(600, 111, 0x11223344, 20));
  EXPECT_TRUE(t.sink.wait_for(false, 513));
}

TEST(OwnedUdpTransport, RtcpMuxSortsBySecondByte) {
  ProbedTransport t;
  t.open(loopback_config(160, true));
  EXPECT_EQ(t.transport.local_rtcp_port(), t.transport.local_rtp_port());
  EXPECT_EQ(t.transport.native_rtcp_socket(), -1);
  std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 9};
  t.send_rtp(rr);
  t.send_rtp(make_rtp(1, 96));
  std::vector<uint8_t> type_224 = make_rtp(2, 96);
  type_224[1] = 224;  // marker set, payload type 96: RTP
  t.send_rtp(type_224);
  ASSERT_TRUE(t.sink.wait_for(true, 1));
  ASSERT_TRUE(t.sink.wait_for(false, 2));
  EXPECT_EQ(t.sink.rtcp()[0], rr);
}

TEST(OwnedUdpTransport, MuxSwitchedOnDropsWhatArrivesOnTheRtcpSocket) {
  ProbedTransport t;
  t.open(loopback_config(161, false), -1, false);
  EXPECT_NE(t.transport.local_rtcp_port(), t.transport.local_rtp_port());
  ASSERT_EQ(t.transport.select_rtcp_mux(true), 0);
  ASSERT_EQ(t.transport.start_media(), 0);
  EXPECT_EQ(t.transport.select_rtcp_mux(false), kTransportBadArgument);  // media active
  std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 9};
  t.probe.send_to(t.transport.local_rtcp_port(), rr);
  t.probe.send_to(t.transport.local_rtcp_port(), make_rtp(1));
  t.send_rtp(rr);
  ASSERT_TRUE(t.sink.wait_for(true, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  OwnedUdpTransportStats s = t.transport.stats();
  EXPECT_EQ(s.rtcp_received, 1u);
  EXPECT_EQ(s.rtp_received, 0u);
  EXPECT_EQ(s.source_rejects + s.malformed + s.auth_failures, 0u);
}

TEST(OwnedUdpTransport, SendsReceiverReportsEchoingTheLastSenderReport) {
  ProbedTransport t;
  OwnedUdpTransportConfig config = loopback_config(170, true);
  config.report_interval_ms = 150;
  t.open(config);
  for (uint16_t seq = 0; seq < 10; ++seq) {
    if (seq != 4) t.send_rtp(make_rtp(seq));
  }
  t.send_rtp(make_sender_report(0x11223344, 0x00010002, 0x00030000));
  ASSERT_TRUE(t.sink.wait_for(false, 9));
  ASSERT_TRUE(t.sink.wait_for(true, 1));
  std::vector<uint8_t> report;
  for (int i = 0; i < 5 && report.size() != 32; ++i) report = t.probe.receive(1000);
  ASSERT_EQ(report.size(), 32u);
  EXPECT_EQ(report[1], kRtcpReceiverReport);
  RemoteReportBlock block;
  ASSERT_TRUE(find_rtcp_report_block(report.data(), report.size(), 0x11223344, &block));
  EXPECT_EQ(block.cumulative_lost, 1);
  EXPECT_EQ(block.lsr, 0x00020003u);
  EXPECT_GT(block.dlsr, 0u);
  EXPECT_LT(block.dlsr, 65536u * 2);  // under two seconds
  EXPECT_EQ(report[4], 0x0A);         // our SSRC
  EXPECT_EQ(report[12], 25);          // one of ten lost since the last report
  EXPECT_TRUE(eventually([&] { return t.transport.stats().reports_sent >= 1; }));
}

TEST(OwnedUdpTransport, MarksQosOnBothSocketsAndSwitchesClassesWithMux) {
  {
    OwnedUdpTransportSession t;
    OwnedUdpTransportConfig config = loopback_config(180, false);
    config.qos_enabled = true;
    config.rtp_traffic_class = 184;
    config.rtcp_traffic_class = 104;
    PacketSink sink;
    ASSERT_EQ(t.reserve(config, sink.callbacks()), 0);
    EXPECT_EQ(traffic_class_of(t.native_rtp_socket()), 184);
    EXPECT_EQ(traffic_class_of(t.native_rtcp_socket()), 104);
  }
  {
    ProbedTransport t;
    OwnedUdpTransportConfig config = loopback_config(181, true);
    config.qos_enabled = true;
    config.rtp_traffic_class = 136;
    config.rtcp_traffic_class = 104;
    t.open(config);
    EXPECT_EQ(traffic_class_of(t.transport.native_rtp_socket()), 136);
    std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 9};
    ASSERT_EQ(t.transport.send_packet(rr.data(), rr.size(), true), 0);
    EXPECT_EQ(traffic_class_of(t.transport.native_rtp_socket()), 136);  // restored after RTCP
    EXPECT_EQ(t.transport.stats().socket_errors, 0u);
  }
}

struct LogCapture {
  std::mutex mutex;
  std::vector<std::string> lines;
  static void callback(int level, const char* text, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.push_back(std::to_string(level) + " " + text);
  }
};

TEST(OwnedUdpTransport, RefusedQosMarkingIsLoggedOnceAndMediaFlows) {
  LogCapture log;
  set_owned_media_log_callback(LogCapture::callback, &log);
  PacketSink sink;
  OwnedUdpTransportSession t;
  OwnedUdpTransportConfig config = loopback_config(190, true);
  config.address_family = 1;
  config.bind_address = "::1";
  config.qos_enabled = true;
  config.rtp_traffic_class = 46 << 2;
  config.rtcp_traffic_class = 26 << 2;
  RefuseTrafficClasses refuse;
  ASSERT_EQ(t.reserve(config, sink.callbacks()), 0);
  ASSERT_EQ(t.set_remote_endpoint("::1", t.local_rtp_port(), 0), 0);
  ASSERT_EQ(t.start_media(), 0);
  std::vector<uint8_t> rtp = make_rtp(1);
  std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 9};
  ASSERT_EQ(t.send_packet(rtp.data(), rtp.size(), false), 0);
  ASSERT_EQ(t.send_packet(rr.data(), rr.size(), true), 0);
  ASSERT_EQ(t.send_packet(rtp.data(), rtp.size(), false), 0);
  ASSERT_TRUE(sink.wait_for(false, 2));
  ASSERT_TRUE(sink.wait_for(true, 1));
  set_owned_media_log_callback(nullptr, nullptr);
  // reserve (RTP class) and the first send before switching stopped.
  EXPECT_EQ(t.stats().socket_errors, 2u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "2 QoS marking failed: qos-set-rtp-class (socket error 22)");
  // A new reservation logs again, once.
  set_owned_media_log_callback(LogCapture::callback, &log);
  ASSERT_EQ(t.reserve(config, sink.callbacks()), 0);
  set_owned_media_log_callback(nullptr, nullptr);
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(t.stats().socket_errors, 1u);
}

TEST(OwnedUdpTransport, ReserveRefusesBadConfigurationsAndKeepsTheOldReservation) {
  PacketSink sink;
  OwnedUdpTransportSession t;
  ASSERT_EQ(t.reserve(loopback_config(200, false), sink.callbacks()), 0);
  uint16_t port = t.local_rtp_port();
  struct Case {
    const char* name;
    void (*change)(OwnedUdpTransportConfig&);
  } kCases[] = {
      {"datagram 11", [](OwnedUdpTransportConfig& c) { c.datagram_size = 11; }},
      {"datagram 65536", [](OwnedUdpTransportConfig& c) { c.datagram_size = 65536; }},
      {"payload type 128", [](OwnedUdpTransportConfig& c) { c.receive_payload_type = 128; }},
      {"clock rate 0", [](OwnedUdpTransportConfig& c) { c.clock_rate = 0; }},
      {"negative call id", [](OwnedUdpTransportConfig& c) { c.call_id = -1; }},
      {"class 256", [](OwnedUdpTransportConfig& c) {
         c.qos_enabled = true;
         c.rtcp_traffic_class = 256;
       }},
      {"class -1", [](OwnedUdpTransportConfig& c) {
         c.qos_enabled = true;
         c.rtp_traffic_class = -1;
       }},
  };
  for (const Case& c : kCases) {
    OwnedUdpTransportConfig config = loopback_config(201, false);
    c.change(config);
    EXPECT_EQ(t.reserve(config, sink.callbacks()), kTransportBadArgument) << c.name;
    EXPECT_TRUE(t.is_open()) << c.name;
    EXPECT_EQ(t.local_rtp_port(), port) << c.name;
  }
  OwnedUdpTransportConfig bad_bind = loopback_config(202, false);
  bad_bind.bind_address = "not-an-address";
  EXPECT_EQ(t.reserve(bad_bind, sink.callbacks()), kTransportBadArgument);
  EXPECT_FALSE(t.is_open());
  OwnedUdpTransportConfig taken = loopback_config(203, true);
  taken.rtp_port = port;
  OwnedUdpTransportSession holder;
  ASSERT_EQ(holder.reserve(loopback_config(204, true), sink.callbacks()), 0);
  taken.rtp_port = holder.local_rtp_port();
  EXPECT_EQ(t.reserve(taken, sink.callbacks()), kTransportBindFailed);
}

TEST(OwnedUdpTransport, StateRulesForRemoteStartAndSend) {
  PacketSink sink;
  OwnedUdpTransportSession t;
  std::vector<uint8_t> rtp = make_rtp(1);
  EXPECT_EQ(t.send_packet(rtp.data(), rtp.size(), false), kTransportNotReserved);
  EXPECT_EQ(t.start_media(), kTransportNotReserved);
  EXPECT_EQ(t.set_remote_endpoint("127.0.0.1", 5000, 5001), kTransportNotReserved);
  EXPECT_EQ(t.local_rtp_port(), 0);
  ASSERT_EQ(t.reserve(loopback_config(210, false), sink.callbacks()), 0);
  EXPECT_EQ(t.start_media(), kTransportNoRemote);
  EXPECT_EQ(t.send_packet(rtp.data(), rtp.size(), false), kTransportNoRemote);
  EXPECT_EQ(t.send_packet(rtp.data(), 0, false), kTransportBadArgument);
  EXPECT_EQ(t.set_remote_endpoint("", 5000, 5001), kTransportBadArgument);
  EXPECT_EQ(t.set_remote_endpoint("127.0.0.1", 0, 5001), kTransportBadArgument);
  EXPECT_EQ(t.set_remote_endpoint("127.0.0.1", 5000, 0), kTransportBadArgument);
  EXPECT_EQ(t.set_remote_endpoint("no-such-host.invalid", 5000, 5001), kTransportUnresolved);

  UdpProbe probe;
  ASSERT_EQ(t.set_remote_endpoint("127.0.0.1", probe.port(), probe.port()), 0);
  ASSERT_EQ(t.start_media(), 0);
  t.set_media_send_permitted(false);
  EXPECT_EQ(t.send_packet(rtp.data(), rtp.size(), false), kTransportNotPermitted);
  t.set_media_send_permitted(true);
  EXPECT_EQ(t.send_packet(rtp.data(), rtp.size(), false), 0);
  EXPECT_EQ(probe.receive(), rtp);
  t.close();
  t.close();
  EXPECT_FALSE(t.is_open());
  EXPECT_EQ(t.send_packet(rtp.data(), rtp.size(), false), kTransportNotReserved);
  EXPECT_EQ(t.stats().rtp_sent, 1u);
}

TEST(OwnedUdpTransport, SendsNatKeepalivesOnBothSockets) {
  ProbedTransport t;
  UdpProbe rtcp_probe;
  OwnedUdpTransportConfig config = loopback_config(220, false);
  config.keepalive_interval_ms = 15000;
  ASSERT_EQ(t.transport.reserve(config, t.sink.callbacks()), 0);
  ASSERT_EQ(t.transport.set_remote_endpoint("127.0.0.1", t.probe.port(), rtcp_probe.port()), 0);
  ASSERT_EQ(t.transport.start_media(), 0);
  for (UdpProbe* p : {&t.probe, &rtcp_probe}) {
    std::vector<uint8_t> keepalive = p->receive();
    ASSERT_EQ(keepalive.size(), 20u);
    EXPECT_EQ(keepalive[0], 0x00);
    EXPECT_EQ(keepalive[1], 0x11);
    EXPECT_EQ(keepalive[4], 0x21);
    EXPECT_EQ(keepalive[7], 0x42);
  }
  EXPECT_TRUE(eventually([&] { return t.transport.stats().nat_keepalives_sent == 2; }));
  EXPECT_NE(t.transport.security_json().find(",\"natKeepalivesSent\":2"), std::string::npos);
}

TEST(OwnedUdpTransport, RegistryFindsTheTransportByCallAndKind) {
  ProbedTransport audio;
  audio.open(loopback_config(230, true), kSrtpAesCm128HmacSha1_32);
  ProbedTransport video;
  OwnedUdpTransportConfig video_config = loopback_config(230, true);
  video_config.media_kind = kMediaVideo;
  video.open(video_config);
  std::vector<uint8_t> rtp = make_rtp(3);
  ASSERT_EQ(send_rtp_for_call(230, kMediaAudio, rtp.data(), rtp.size()), 0);
  ASSERT_EQ(send_video_rtp_for_call(230, rtp.data(), rtp.size()), 0);
  std::vector<uint8_t> protected_rtp = audio.probe.receive();
  EXPECT_EQ(protected_rtp.size(), rtp.size() + 4);
  EXPECT_EQ(video.probe.receive(), rtp);
  ASSERT_EQ(send_rtcp_for_call(230, kMediaVideo, rtp.data(), rtp.size()), 0);
  EXPECT_EQ(security_json_for_call(230), "{\"encryption\":\"SRTP\",\"zrtpSas\":\"\",\"zrtpVerified\":false}");
  EXPECT_FALSE(verify_zrtp_sas_for_call(230, "abcd", true));
  audio.transport.close();
  EXPECT_EQ(send_rtp_for_call(230, kMediaAudio, rtp.data(), rtp.size()), -1);
  EXPECT_EQ(security_json_for_call(230), "{}");
  EXPECT_EQ(send_video_rtp_for_call(230, rtp.data(), rtp.size()), 0);
}

TEST(OwnedUdpTransport, PliGoesOutAsRtcp) {
  ProbedTransport t;
  t.open(loopback_config(240, true));
  ASSERT_EQ(send_rtcp_pli(t.transport, 5, 6), 0);
  EXPECT_EQ(t.probe.receive(), build_rtcp_pli(5, 6));
  EXPECT_EQ(t.transport.stats().rtcp_sent, 1u);
}

TEST(OwnedUdpTransport, DestroyWhilePacketsArriveStopsAndJoinsTheWorker) {
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> stop{false};
    UdpProbe blaster;
    std::atomic<uint16_t> port{0};
    std::thread sender([&] {
      uint16_t seq = 0;
      while (!stop) {
        uint16_t p = port;
        if (p != 0) blaster.send_to(p, make_rtp(seq++));
      }
    });
    {
      PacketSink sink;
      auto t = std::make_unique<OwnedUdpTransportSession>();
      OwnedUdpTransportConfig config = loopback_config(250, true);
      config.follow_source = true;
      config.report_interval_ms = 5;
      ASSERT_EQ(t->reserve(config, sink.callbacks()), 0);
      ASSERT_EQ(t->set_remote_endpoint("127.0.0.1", blaster.port(), blaster.port()), 0);
      port = t->local_rtp_port();
      ASSERT_EQ(t->start_media(), 0);
      std::thread reader([&] {
        for (int i = 0; i < 50; ++i) {
          (void)t->stats();
          (void)t->security_json();
        }
      });
      ASSERT_TRUE(sink.wait_for(false, 20));
      reader.join();
      auto before = std::chrono::steady_clock::now();
      t.reset();
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    }
    stop = true;
    sender.join();
  }
}

}  // namespace
}  // namespace quillon::media
