#include "platform/dns_srv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quillon::platform {
namespace {

// A DNS answer for _sip._udp.example.test with two SRV records: one target
// written out, one compressed back to the question's "example.test", and
// one root target.
std::vector<unsigned char> answer() {
  std::vector<unsigned char> m = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 3, 0, 0, 0, 0};
  auto label = [&](const char* s) {
    m.push_back(static_cast<unsigned char>(std::strlen(s)));
    m.insert(m.end(), s, s + std::strlen(s));
  };
  label("_sip");
  label("_udp");
  size_t example = m.size();
  label("example");
  label("test");
  m.push_back(0);
  m.insert(m.end(), {0, 33, 0, 1});
  auto rr = [&](uint16_t prio, uint16_t weight, uint16_t port, std::vector<unsigned char> target) {
    m.insert(m.end(), {0xc0, 0x0c, 0, 33, 0, 1, 0, 0, 0x0e, 0x10});
    uint16_t len = static_cast<uint16_t>(6 + target.size());
    m.push_back(static_cast<unsigned char>(len >> 8));
    m.push_back(static_cast<unsigned char>(len));
    for (uint16_t v : {prio, weight, port}) {
      m.push_back(static_cast<unsigned char>(v >> 8));
      m.push_back(static_cast<unsigned char>(v));
    }
    m.insert(m.end(), target.begin(), target.end());
  };
  rr(10, 60, 5060, {3, 's', 'i', 'p', 0xc0, static_cast<unsigned char>(example)});
  rr(20, 0, 5080, {3, 'a', 'l', 't', 0});
  rr(0, 0, 0, {0});
  return m;
}

TEST(DnsSrvAnswer, ParsesRecordsAndCompression) {
  std::vector<unsigned char> m = answer();
  std::vector<DnsSrvAnswer> out;
  ASSERT_TRUE(parse_srv_answer(m.data(), static_cast<int>(m.size()), out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].target, "sip.example.test.");
  EXPECT_EQ(out[0].priority, 10);
  EXPECT_EQ(out[0].weight, 60);
  EXPECT_EQ(out[0].port, 5060);
  EXPECT_EQ(out[0].ttl, 3600u);
  EXPECT_EQ(out[1].target, "alt.");
  EXPECT_EQ(out[2].target, ".");
  // Cut short anywhere inside the records: refused, never read past the end.
  for (size_t cut = 12; cut < m.size(); cut += 7) {
    std::vector<DnsSrvAnswer> partial;
    EXPECT_FALSE(parse_srv_answer(m.data(), static_cast<int>(cut), partial)) << cut;
  }
}

class FixedQuerier : public SrvQuerier {
 public:
  DnsSrvResult query(const std::string& name) override {
    DnsSrvResult r;
    r.answers.push_back({1, 2, 3, name + ".", 4});
    return r;
  }
};

TEST(DnsSrvQuerier, Replaceable) {
  auto fixed = std::make_shared<FixedQuerier>();
  set_srv_querier(fixed);
  EXPECT_EQ(srv_querier()->query("x").answers.at(0).target, "x.");
  set_srv_querier(nullptr);
  EXPECT_NE(srv_querier(), fixed);
  ResolverSrvQuerier bad("not-an-address", 53);
  EXPECT_NE(bad.query("_sip._udp.example.test").status, 0);
}

}  // namespace
}  // namespace quillon::platform
