#include "sip/simple/message_peer.h"

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

TEST(MessagePeer, NormalisesHostAndOwnPort) {
  struct Case {
    const char* peer;
    const char* domain;
    int64_t port;
    const char* key;
  } cases[] = {
      {"sip:100@PBX.Example:5060", "pbx.example", 5060, "sip:100@pbx.example"},
      {"SIP:Bob@PBX.example", "other.example", 5060, "sip:Bob@pbx.example"},
      {"sip:100@pbx.example:5070", "pbx.example:5070", 5060, "sip:100@pbx.example"},
      {"sip:100@pbx.example:5070", "pbx.example", 5060, "sip:100@pbx.example:5070"},
      {"sip:100@pbx.example:5070", "pbx.example", 0, "sip:100@pbx.example"},
      {"sip:100@other.example:5060", "pbx.example", 5060, "sip:100@other.example:5060"},
      {"sips:100@[2001:DB8::1]:5061;transport=tls", "", 5061, "sips:100@[2001:db8::1]:5061;transport=tls"},
      {"100", "pbx.example", 5060, "100"},
      {"tel:+15551234", "pbx.example", 5060, "tel:+15551234"},
      {"", "pbx.example", 5060, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(normalize_message_peer(c.peer, c.domain, c.port), c.key);
  }
  const std::string long_peer = "sip:" + std::string(8200, 'a') + "@x";
  EXPECT_EQ(normalize_message_peer(long_peer, "x", 0), long_peer);
}

TEST(MessagePeer, TargetsBecomeCanonicalSipUris) {
  storage::SipAccount account;
  account.domain = "example.com";
  account.subdomain = "pbx";
  struct Case {
    const char* target;
    const char* uri;  // empty: refused
  } cases[] = {
      {"100", "sip:100@pbx.example.com"},
      {"bob@host.example", "sip:bob@host.example"},
      {"SIPS:bob@host.example", "sips:bob@host.example"},
      {"sip:*97#1@pbx.example.com", "sip:*97%231@pbx.example.com"},
      {"sip:bob@host.example?subject=hi", ""},
      {"sip:host.example", ""},
      {"", ""},
      {"a b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string out;
    std::string error;
    const bool ok = normalize_message_target(c.target, account, out, error);
    EXPECT_EQ(ok, *c.uri != '\0');
    EXPECT_EQ(ok ? out : error, ok ? std::string(c.uri) : "Enter a SIP extension or address");
  }
  EXPECT_EQ(media_type_of(" text/plain \t; charset=utf-8"), "text/plain");
  EXPECT_EQ(media_type_of("text/plain"), "text/plain");
}

}  // namespace
}  // namespace quillon::sip
