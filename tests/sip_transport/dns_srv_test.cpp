// SRV resolution through glibc's resolver against dnsmasq on loopback.

#include <gtest/gtest.h>

#include "platform/dns_srv.h"
#include "sip/transport/server_resolution.h"
#include "sip/transport/sip_flow.h"
#include "tests/peers/dnsmasq.h"
#include "tests/peers/kamailio.h"
#include "tests/sip_transport/sip_exchange.h"

namespace quillon::sip {
namespace {

using testing::DnsSrvEntry;

class DnsSrv : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_srv_querier(nullptr); }
  void use(const testing::Dnsmasq& dns) {
    platform::set_srv_querier(std::make_shared<platform::ResolverSrvQuerier>("127.0.0.1", dns.port()));
  }
};

TEST_F(DnsSrv, RecordsOrderAndFallback) {
  int dead = testing::free_port();
  testing::KamailioConfig config;
  config.tls = false;
  testing::Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  testing::Dnsmasq dns({
      {"_sip._tcp.example.test", "localhost", dead, 10, 0},
      {"_sip._tcp.example.test", "localhost", kamailio.tcp_port(), 20, 5},
      {"_sip._udp.weights.test", "a.weights.test", 5060, 10, 0},
      {"_sip._udp.weights.test", "b.weights.test", 5062, 10, 65535},
      {"_sips._tcp.none.test", "", 0, 0, 0},
  });
  ASSERT_TRUE(dns.start(error)) << error;
  use(dns);

  std::vector<std::string> lines;
  LogSink log = [&](const std::string& l) { lines.push_back(l); };
  auto records = query_srv_records("_sip._udp.weights.test", log);
  ASSERT_EQ(records.size(), 2u) << dns.log_text();
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.port < b.port; });
  EXPECT_EQ(records[0].target, "a.weights.test");
  EXPECT_EQ(records[0].priority, 10);
  EXPECT_EQ(records[0].weight, 0);
  EXPECT_EQ(records[1].weight, 65535);
  EXPECT_EQ(records[1].port, 5062);
  EXPECT_EQ(lines.at(0).rfind("DNS SRV DnsQuery_A query=\"_sip._udp.weights.test\" code=0 ", 0), 0u) << lines[0];
  // Weight 65535 against 0: the heavy one leads unless the draw is 0.
  auto random = make_random_source();
  int heavy_first = 0;
  for (int i = 0; i < 50; ++i) {
    heavy_first += srv_service_name("weights.test", std::nullopt, "UDP",
                                    [&](const std::string& n) { return query_srv_records(n, {}); }, random)[0]
                       .host == "b.weights.test";
  }
  EXPECT_GE(heavy_first, 49);

  // The SRV answers are tried in priority order: the dead port fails, the
  // second one is kamailio, which answers an OPTIONS.
  SipFlow flow;
  std::string flow_log;
  flow.log = [&](const std::string& l) { flow_log += l + "\n"; };
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(flow.connect_service("example.test", 0, "TCP", "", 0, true, cancel, error)) << error << flow_log;
  EXPECT_EQ(flow.port, kamailio.tcp_port());
  EXPECT_NE(flow_log.find("DNS SRV result query=\"_sip._tcp.example.test\" records=2"), std::string::npos);
  EXPECT_NE(flow_log.find("SIP endpoint failed host=\"localhost\" port=" + std::to_string(dead) +
                          " error=\"Could not connect to the SIP server.\""),
            std::string::npos)
      << flow_log;
  testing::RequestFields fields;
  fields.method = "OPTIONS";
  fields.transport = "TCP";
  fields.call_id = "srv-options";
  fields.from_tag = "t1";
  MessageStreamParser parser(transport_parser_limits());
  Message response;
  ASSERT_TRUE(testing::exchange(flow, parser, testing::build_request(flow, fields), response, error)) << error;
  EXPECT_EQ(response.status, 200);

  // A "no such service" answer empties the list.
  SipFlow none;
  EXPECT_FALSE(none.connect_service("none.test", 0, "TLS", "", 0, true, cancel, error));
  EXPECT_EQ(error, "DNS reports no SIP service for the configured server.");

  // No SRV answer: the host itself on the default port, by A/AAAA.
  SipFlow fallback;
  std::string fallback_log;
  fallback.log = [&](const std::string& l) { fallback_log += l + "\n"; };
  fallback.ip_version = "PreferIPV4";
  fallback.connect_service("localhost", 0, "UDP", "", 0, true, cancel, error);
  EXPECT_NE(fallback_log.find("DNS SRV has no usable answer; falling back to A/AAAA for \"localhost\""),
            std::string::npos)
      << fallback_log;
  EXPECT_NE(fallback_log.find("SIP endpoint attempt host=\"localhost\" port=5060 transport=\"UDP\""),
            std::string::npos);
  EXPECT_NE(fallback_log.find("DNS address host=\"localhost\" ip=\"127.0.0.1\" family=IPv4"), std::string::npos)
      << fallback_log;
}

TEST_F(DnsSrv, UnreachableServerGivesEmptyList) {
  // Nothing listens on this port: the query fails and the list is empty.
  platform::set_srv_querier(std::make_shared<platform::ResolverSrvQuerier>("127.0.0.1", testing::free_port()));
  std::vector<std::string> lines;
  auto records = query_srv_records("_sip._udp.example.test", [&](const std::string& l) { lines.push_back(l); });
  EXPECT_TRUE(records.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find(" code=0 "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace quillon::sip
