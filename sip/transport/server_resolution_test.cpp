#include "sip/transport/server_resolution.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillon::sip {
namespace {

RandomSource fixed(std::vector<uint32_t> draws) {
  auto shared = std::make_shared<std::vector<uint32_t>>(std::move(draws));
  auto index = std::make_shared<size_t>(0);
  return [shared, index](uint32_t n) {
    uint32_t v = *index < shared->size() ? (*shared)[(*index)++] : 0;
    return v == UINT32_MAX ? n : v;  // UINT32_MAX: one above the range
  };
}

std::vector<std::string> targets(const std::vector<SrvRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.target);
  return out;
}

TEST(PickSrvRecord, PriorityThenWeight) {
  std::vector<SrvRecord> records = {{20, 0, 1, "c", 0}, {10, 10, 1, "a", 0}, {10, 30, 1, "b", 0}};
  // Sum 40: a draw of 10 lands on a (running 10), 11 on b.
  EXPECT_EQ(targets(pick_srv_record(records, fixed({10, 0, 0}))), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(targets(pick_srv_record(records, fixed({11, 0, 0}))), (std::vector<std::string>{"b", "a", "c"}));
  std::vector<SrvRecord> zero = {{5, 0, 1, "first", 0}, {5, 0, 1, "second", 0}};
  EXPECT_EQ(targets(pick_srv_record(zero, fixed({0, 0}))), (std::vector<std::string>{"first", "second"}));
  EXPECT_THROW(pick_srv_record(records, fixed({UINT32_MAX})), std::invalid_argument);
}

TEST(PickSrvRecord, WeightsShareTheDraws) {
  std::vector<SrvRecord> records = {{1, 90, 1, "heavy", 0}, {1, 10, 1, "light", 0}};
  RandomSource random = make_random_source();
  int heavy_first = 0;
  for (int i = 0; i < 2000; ++i) heavy_first += pick_srv_record(records, random)[0].target == "heavy";
  EXPECT_GT(heavy_first, 1640);
  EXPECT_LT(heavy_first, 1960);
}

TEST(SrvServiceName, NamesBypassAndFallback) {
  std::vector<std::string> queried;
  auto resolver = [&](std::vector<SrvRecord> answer) {
    return [&queried, answer](const std::string& name) {
      queried.push_back(name);
      return answer;
    };
  };
  auto random = fixed({});
  auto eps = srv_service_name("pbx.example", std::nullopt, "tls", resolver({}), random);
  ASSERT_EQ(eps.size(), 1u);
  EXPECT_EQ(queried.back(), "_sips._tcp.pbx.example");
  EXPECT_EQ(eps[0].host, "pbx.example");
  EXPECT_EQ(eps[0].port, 5061);
  EXPECT_EQ(eps[0].transport, "tls");
  srv_service_name("pbx.example", std::nullopt, "TCP", resolver({}), random);
  EXPECT_EQ(queried.back(), "_sip._tcp.pbx.example");
  eps = srv_service_name("pbx.example", std::nullopt, "UDP", resolver({{0, 0, 5080, "sip1.example", 60}}), random);
  EXPECT_EQ(queried.back(), "_sip._udp.pbx.example");
  ASSERT_EQ(eps.size(), 1u);
  EXPECT_EQ(eps[0].host, "sip1.example");
  EXPECT_EQ(eps[0].port, 5080);
  EXPECT_TRUE(srv_service_name("pbx.example", std::nullopt, "UDP", resolver({{0, 0, 0, ".", 0}}), random).empty());

  size_t before = queried.size();
  eps = srv_service_name("pbx.example", uint16_t{5060}, "UDP", resolver({}), random);
  EXPECT_EQ(eps[0].port, 5060);
  eps = srv_service_name("2001:db8::1", std::nullopt, "TCP", resolver({}), random);
  EXPECT_EQ(eps[0].port, 5060);
  EXPECT_EQ(queried.size(), before);

  EXPECT_THROW(srv_service_name("pbx.example", uint16_t{0}, "UDP", resolver({}), random), std::invalid_argument);
  EXPECT_THROW(srv_service_name("pbx.example", std::nullopt, "SCTP", resolver({}), random), std::invalid_argument);
  EXPECT_THROW(srv_service_name("bad host", std::nullopt, "UDP", resolver({}), random), std::invalid_argument);
}

TEST(DefaultSrvResolver, LogsAnswersAndFallback) {
  std::vector<std::string> lines;
  LogSink log = [&](const std::string& l) { lines.push_back(l); };
  auto answers = default_srv_resolver(
      "_sip._udp.pbx.example", log,
      [](const std::string&) { return std::vector<SrvRecord>{{10, 20, 5060, "a.example", 300}}; }, "pbx.example");
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "DNS SRV query=\"_sip._udp.pbx.example\"");
  EXPECT_EQ(lines[1], "DNS SRV result query=\"_sip._udp.pbx.example\" records=1");
  EXPECT_EQ(lines[2], "DNS SRV target=\"a.example\" port=5060 priority=10 weight=20 ttl=300");
  lines.clear();
  default_srv_resolver("_sip._udp.pbx.example", log, [](const std::string&) { return std::vector<SrvRecord>{}; },
                       "pbx.example");
  EXPECT_EQ(lines.back(), "DNS SRV has no usable answer; falling back to A/AAAA for \"pbx.example\"");
  EXPECT_TRUE(query_srv_records(std::string(254, 'a'), log).empty());
}

TEST(Nat64, SynthesisLayouts) {
  struct Case {
    std::vector<std::string> gateway;
    std::string ipv4;
    std::string out;
  } kCases[] = {
      {{"64:ff9b::c000:aa"}, "192.0.2.1", "64:ff9b::c000:201"},
      {{"64:ff9b::c000:ab"}, "192.0.2.1", "64:ff9b::c000:201"},
      // /64: the IPv4 bytes sit in bytes 9 to 12, byte 8 stays 0.
      {{"2001:db8:1:2:c0:0:aa00:0"}, "192.0.2.1", "2001:db8:1:2:c0:2:100:0"},
      // /32.
      {{"2001:db8:c000:aa::"}, "10.1.2.3", "2001:db8:a01:203::"},
      {{"2001:db8::1"}, "192.0.2.1", ""},
      {{"64:ff9b::c000:aa"}, "pbx.example", ""},
      {{"64:ff9b::c000:aa"}, "2001:db8::1", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(nat64_synthesize_with(c.ipv4, c.gateway), c.out) << c.ipv4;
  EXPECT_EQ(nat64_synthesize("pbx.example"), "");
}

}  // namespace
}  // namespace quillon::sip
