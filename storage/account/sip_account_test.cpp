#include "storage/account/sip_account.h"

#include <gtest/gtest.h>

namespace quillon::storage {
namespace {

TEST(SipAccount, DerivesDomainAndServerHost) {
  struct Case {
    const char* subdomain;
    const char* domain;
    const char* proxy;
    const char* sip_domain;
    const char* server_host;
  } kCases[] = {
      {"eu", "pbx", "", "eu.pbx", "eu.pbx"},
      {"eu", "", "", "eu", "eu"},
      {"", "pbx", "", "pbx", "pbx"},
      {"", "", "", "", ""},
      {"eu", "pbx", "proxy.example", "eu.pbx", "proxy.example"},
  };
  for (const Case& c : kCases) {
    SipAccount account;
    account.subdomain = c.subdomain;
    account.domain = c.domain;
    account.proxy = c.proxy;
    EXPECT_EQ(account.sip_domain(), c.sip_domain) << c.subdomain << "|" << c.domain;
    EXPECT_EQ(account.server_host(), c.server_host) << c.proxy;
  }
}

TEST(SipAccount, UserAgentFallsBackOnlyWhenEmpty) {
  SipAccount account;
  EXPECT_EQ(account.user_agent(), "Quillon");
  account.configured_user_agent = " ";
  EXPECT_EQ(account.user_agent(), " ");
}

TEST(SipAccount, DefaultsMatchAFreshAccount) {
  const SipAccount account;
  EXPECT_TRUE(account.incoming_calls && account.messaging_enabled && account.sip_sms_enabled &&
              account.sip_im_enabled && account.udp_keepalives && account.verify_tls_certificate &&
              account.enabled);
  EXPECT_FALSE(account.standalone_settings || account.ignore_display_name || account.proxy_require_nortel ||
               account.allow_legacy_tls || account.nat64 || account.stun_enabled || account.stun_on_mobile ||
               account.auto_speaker_on || account.subscribe_mwi || account.hosted_profile ||
               account.encrypt_audio || account.ice_enabled || account.offer_rtcp_mux ||
               account.video_enabled || account.call_recording);
  EXPECT_EQ(account.reg_expiry, 600);
  EXPECT_EQ(account.register_cseq, 1u);
  EXPECT_EQ(account.udp_keepalive_interval, 25);
  EXPECT_FALSE(account.qos_settings || account.rejects_caller || account.on_rejected_call ||
               account.next_register_cseq || account.video_enabled_now);
  EXPECT_EQ(account.on_mobile_network, nullptr);
  const QosSettings qos;
  EXPECT_EQ(qos.AudioRtp, 184u);
  EXPECT_EQ(qos.VideoRtp, 136u);
  EXPECT_EQ(qos.Rtcp, 104u);
  EXPECT_EQ(qos.SipIpv6, 0u);
}

TEST(SipAccount, CopiesShareTheMobileFlagButNotState) {
  std::atomic<bool> mobile{false};
  SipAccount a;
  a.on_mobile_network = &mobile;
  int calls = 0;
  a.video_enabled_now = [&calls] { return ++calls > 0; };
  SipAccount b = a;
  b.username = "other";
  EXPECT_TRUE(a.username.empty());
  mobile = true;
  EXPECT_TRUE(b.on_mobile_network->load());
  EXPECT_TRUE(b.video_enabled_now());
}

TEST(SipAccount, NeedsOwnRegistration) {
  SipAccount account;
  EXPECT_TRUE(SipAccount::needs_own_registration(account));
  account.push_registration_mode = "PushSingleRegister";
  EXPECT_FALSE(SipAccount::needs_own_registration(account));
  account.push_registration_mode = "MultipleRegistrations";
  account.push_token = "t";
  EXPECT_FALSE(SipAccount::needs_own_registration(account));
  account.push_token.clear();
  account.hosted_profile = true;
  EXPECT_FALSE(SipAccount::needs_own_registration(account));
}

}  // namespace
}  // namespace quillon::storage
