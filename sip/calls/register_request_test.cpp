#include "sip/calls/register_request.h"

#include <gtest/gtest.h>

#include "sip/calls/register_exchange.h"
#include "sip/core/headers.h"

namespace quillon::sip {
namespace {

storage::SipAccount account(const std::string& transport) {
  storage::SipAccount a;
  a.username = "alice";
  a.domain = "example.com";
  a.transport = transport;
  return a;
}

struct FlowStub {
  SipFlow flow;
  FlowStub(const std::string& host, uint16_t port, bool udp) {
    flow.is_udp = udp;
    flow.public_host = host;
    if (udp) {
      flow.public_port = port;
    } else {
      flow.public_port = port;
    }
  }
};

TEST(MakeRegister, BuildsTheEightHeadersThenUserAgent) {
  FlowStub f("192.0.2.10", 5061, false);
  Message m;
  std::string error;
  ASSERT_TRUE(make_register(account("tls"), f.flow, 7, "cid@x", "ftag", 600, m, error)) << error;
  EXPECT_EQ(m.method, "REGISTER");
  EXPECT_EQ(m.request_uri, "sip:example.com");
  std::vector<std::string> names;
  for (const Header& h : m.headers) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Via", "Max-Forwards", "From", "To", "Call-ID", "CSeq", "Contact",
                                             "Expires", "User-Agent"}));
  EXPECT_EQ(header_value(m, "Contact"), "<sip:alice@192.0.2.10:5061;transport=tls>;expires=600");
  std::string via = header_value(m, "Via");
  EXPECT_EQ(via.rfind("SIP/2.0/TLS 192.0.2.10:5061;branch=z9hG4bK-", 0), 0u);
  EXPECT_EQ(via.size() - via.find("z9hG4bK-"), 8 + 24 + std::string(";rport;alias").size());
  EXPECT_EQ(header_value(m, "CSeq"), "7 REGISTER");
  EXPECT_EQ(header_value(m, "From"), "<sip:alice@example.com>;tag=ftag");
  EXPECT_EQ(header_value(m, "User-Agent"), "Quillon");
}

TEST(MakeRegister, TransportWordsInstanceAndPushToken) {
  struct Case {
    std::string transport;
    std::string via_start;
    bool alias;
    std::string contact_transport;
  } cases[] = {{"udp", "SIP/2.0/UDP", false, "transport=udp"},
               {"", "SIP/2.0/TCP", true, "transport=tcp"},
               {"Tcp", "SIP/2.0/TCP", true, "transport=tcp"}};
  for (const Case& c : cases) {
    FlowStub f("192.0.2.10", 40000, true);
    Message m;
    std::string error;
    ASSERT_TRUE(make_register(account(c.transport), f.flow, 1, "c", "t", 0, m, error));
    std::string via = header_value(m, "Via");
    EXPECT_EQ(via.rfind(c.via_start + " 192.0.2.10:40000;", 0), 0u) << c.transport;
    EXPECT_EQ(via.ends_with(";alias"), c.alias) << c.transport;
    EXPECT_NE(header_value(m, "Contact").find(c.contact_transport), std::string::npos);
    EXPECT_TRUE(header_value(m, "Contact").ends_with(">;expires=0"));
    EXPECT_EQ(header_value(m, "Expires"), "0");
  }

  storage::SipAccount a = account("TCP");
  a.sip_instance = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  a.push_token = "tok";
  a.proxy = "proxy.example.com";
  FlowStub f("192.0.2.10", 5060, false);
  f.flow.binding_id = std::string(32, 'a');
  Message m;
  std::string error;
  ASSERT_TRUE(make_register(a, f.flow, 1, "c", "t", 60, m, error));
  EXPECT_EQ(m.request_uri, "sip:proxy.example.com:6000;transport=tls");
  EXPECT_EQ(header_value(m, "Contact"),
            "<sip:alice@192.0.2.10:5060;transport=tcp;rinstance=0A1B2C3D?X-QV-Reg-Binding=" + std::string(32, 'a') +
                ">;expires=60;reg-id=1;+sip.instance=\"<urn:uuid:" + a.sip_instance + ">\"");
  EXPECT_EQ(m.headers[8].name, "X-Push-Token");
  EXPECT_EQ(m.headers[9].name, "Supported");
  EXPECT_EQ(remove_push_token_headers(m.headers), 1u);

  for (std::string instance : {std::string("abc"), "<urn:uuid:" + std::string(32, 'f') + ">"}) {
    a = account("TCP");
    a.sip_instance = instance;
    ASSERT_TRUE(make_register(a, f.flow, 1, "c", "t", 60, m, error));
    EXPECT_EQ(header_value(m, "Contact").find("rinstance"), std::string::npos) << instance;
    EXPECT_EQ(m.find_header("Supported"), nullptr);
  }
}

TEST(RegistrationBindingId, OnlyThirtyTwoLowerHexDigits) {
  const std::string id(32, 'b');
  struct Case {
    std::string contact;
    std::string expected;
  } cases[] = {{"<sip:u@h;transport=tcp?X-QV-Reg-Binding=" + id + ">", id},
               {"<sip:u@h?X-QV-Reg-Binding=" + std::string(31, 'b') + ">", ""},
               {"<sip:u@h?X-QV-Reg-Binding=" + std::string(32, 'B') + ">", ""},
               {"not an address", ""}};
  for (const Case& c : cases) EXPECT_EQ(registration_binding_id(c.contact), c.expected) << c.contact;

  EXPECT_EQ(make_binding_contact("<sip:u@h?X-Other=1&X-QV-Reg-Binding=old>", id),
            "<sip:u@h?X-Other=1&X-QV-Reg-Binding=" + id + ">");
  EXPECT_EQ(make_binding_contact("<sip:u@h>", ""), "<sip:u@h>");
  EXPECT_EQ(make_binding_contact("<<bad", id), "<<bad");
}

TEST(StaleContactRemoval, RemovesTheRecordedNatAddress) {
  const std::string id(32, 'c');
  const std::string sent = "<sip:u@10.0.0.5:5060;transport=tcp?X-QV-Reg-Binding=" + id + ">";
  EXPECT_EQ(stale_contact_removal(sent, "<sip:u@203.0.113.7:41000;transport=tcp?X-QV-Reg-Binding=" + id + ">"),
            "<sip:u@203.0.113.7:41000;transport=tcp?X-QV-Reg-Binding=" + id + ">;expires=0");
  for (std::string recorded : {"<sip:u@pbx.example.com:41000;transport=tcp?X-QV-Reg-Binding=" + id + ">",
                               "<sip:u@203.0.113.7;transport=tcp?X-QV-Reg-Binding=" + id + ">",
                               "<sip:v@203.0.113.7:41000;transport=tcp?X-QV-Reg-Binding=" + id + ">"}) {
    EXPECT_EQ(stale_contact_removal(sent, recorded), "") << recorded;
  }
  EXPECT_EQ(stale_contact_removal("<sip:u@10.0.0.5:5060;transport=tcp>", "<sip:u@203.0.113.7:41000;transport=tcp>"),
            "");
}

Message register_with(std::vector<Header> headers) {
  Message m;
  m.method = "REGISTER";
  m.request_uri = "sip:example.com";
  m.headers = std::move(headers);
  return m;
}

TEST(ParseRegisterBindings, WildcardsLimitsAndExpiries) {
  struct Case {
    std::vector<Header> headers;
    bool ok;
    std::string error;
  } cases[] = {
      {{{"Contact", "*"}, {"Expires", "0"}}, true, ""},
      {{{"Contact", "*, <sip:a@h>"}, {"Expires", "0"}}, false,
       "Wildcard Contact requires Expires: 0 and no other bindings."},
      {{{"Contact", "*"}, {"Expires", "3600"}}, false, "Wildcard Contact requires Expires: 0 and no other bindings."},
      {{{"Contact", "<sip:a@h>"}, {"Expires", "1"}, {"Expires", "2"}}, false, "Invalid Expires."},
      {{{"Contact", "<sip:a@h>;expires=x"}}, false, "Invalid Contact expiry."},
  };
  for (const Case& c : cases) {
    std::vector<ContactBinding> out;
    std::string error;
    EXPECT_EQ(parse_register_bindings(register_with(c.headers), 600, out, error), c.ok) << error;
    EXPECT_EQ(error, c.error);
  }
  std::vector<Header> many;
  for (int i = 0; i < 64; ++i) many.push_back({"Contact", "<sip:a" + std::to_string(i) + "@h>"});
  std::vector<ContactBinding> out;
  std::string error;
  EXPECT_TRUE(parse_register_bindings(register_with(many), 600, out, error));
  many.push_back({"m", "<sip:z@h>"});
  EXPECT_FALSE(parse_register_bindings(register_with(many), 600, out, error));
  EXPECT_EQ(error, "Too many bindings.");
}

TEST(CheckRegisterResponse, GrantsTheLocalContactsExpiry) {
  struct Case {
    std::vector<Header> headers;
    bool ok;
    int32_t granted;
  } cases[] = {
      {{{"Contact", "<sip:me@h:5060>;expires=120"}, {"Expires", "3600"}}, true, 120},
      {{{"Contact", "<sip:other@h:5060>;expires=120"}, {"Expires", "3600"}}, true, 3600},
      {{}, true, 600},
      {{{"Contact", "<sip:me@h:5060>;expires=120, <sip:ME@h:5060>"}}, false, 0},
  };
  for (const Case& c : cases) {
    Message r;
    r.is_request = false;
    r.status = 200;
    r.headers = c.headers;
    int32_t granted = -1;
    std::string error;
    EXPECT_EQ(check_register_response(r, "sip:me@h:5060", 600, granted, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(granted, c.granted);
    } else {
      EXPECT_EQ(error, "REGISTER response repeats the local Contact.");
    }
  }
}

TEST(RegistrationFailureText, UserFacingSentences) {
  EXPECT_EQ(registration_failure_text(401, "Unauthorized"),
            "SIP authentication failed (401 Unauthorized). Check the SIP authentication username and password.");
  EXPECT_EQ(registration_failure_text(403, "Forbidden"),
            "SIP registration refused (403 Forbidden). Check the SIP username, authentication username and "
            "password, or ask the PBX administrator to check access restrictions.");
  EXPECT_EQ(registration_failure_text(500, ""), "SIP registration rejected (500).");
}

TEST(SameRegistrationTarget, EndpointsWithDefaultPorts) {
  storage::SipAccount a = account("UDP");
  a.domain = "sip:Example.com";
  storage::SipAccount b = account("udp");
  b.domain = "EXAMPLE.COM:5060";
  EXPECT_TRUE(same_registration_target(a, b));
  a.transport = b.transport = "TLS";
  EXPECT_FALSE(same_registration_target(a, b));
}

}  // namespace
}  // namespace quillon::sip
