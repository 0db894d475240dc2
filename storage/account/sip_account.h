#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/account/dial_rule.h"
#include "storage/account/qos_settings.h"

namespace quillon::storage {

// One SIP account as loaded from the application database. A plain value:
// copies are independent, and only the installed callables reach back into
// the database.
struct SipAccount {
  std::function<QosSettings()> qos_settings;
  int32_t profile_id = 0;
  std::string account_name;
  std::string username;
  std::string password;  // plain secret for Digest; never logged
  std::string auth_user;
  std::string domain;
  std::string subdomain;
  std::string proxy;
  std::string transport;  // "UDP", "TCP" or "TLS"
  std::string sip_instance;
  bool standalone_settings = false;
  std::string display_name;
  std::string incoming_caller_id = "FromUsername";
  bool ignore_display_name = false;
  bool incoming_calls = true;
  // Caller's user part -> true when the call-handling rules turn it away.
  std::function<bool(const std::string&)> rejects_caller;
  // (caller display text, caller number, Call-ID).
  std::function<void(const std::string&, const std::string&, const std::string&)> on_rejected_call;
  bool messaging_enabled = true;
  bool sip_sms_enabled = true;
  bool sip_im_enabled = true;
  bool udp_keepalives = true;
  int32_t udp_keepalive_interval = 25;
  bool proxy_require_nortel = false;
  bool verify_tls_certificate = true;
  bool allow_legacy_tls = false;
  std::string ip_version;
  bool nat64 = false;
  std::string sip_traversal = "Private";
  std::string static_ip;
  std::string stun_server;
  bool stun_enabled = false;
  bool stun_on_mobile = false;
  bool auto_speaker_on = false;
  std::vector<std::string> wifi_video_codecs;
  std::vector<std::string> mobile_video_codecs;
  std::string configured_user_agent;
  std::string push_token;
  std::string reg_call_id;
  std::string reg_from_tag;
  int32_t sip_port = 0;
  int32_t local_sip_port = 0;
  int32_t reg_expiry = 600;
  uint32_t register_cseq = 1;
  // (CSeq in/out, error out) -> false stops the REGISTER with the error.
  std::function<bool(uint32_t&, std::string&)> next_register_cseq;
  std::string push_registration_mode = "PushSynchronous";
  bool subscribe_mwi = false;
  bool hosted_profile = false;
  bool encrypt_audio = false;
  std::string media_key_exchange = "SDES";
  std::string zrtp_cache_path;
  bool ice_enabled = false;
  bool offer_rtcp_mux = false;
  bool video_enabled = false;
  std::function<bool()> video_enabled_now;
  bool call_recording = false;
  std::string dtmf_mode = "RFC2833";
  std::vector<std::string> wifi_audio_codecs;
  std::vector<std::string> mobile_audio_codecs;
  // The engine's mobile-network flag; not owned, must outlive every copy.
  const std::atomic<bool>* on_mobile_network = nullptr;
  std::vector<DialRule> dial_rules;
  bool enabled = true;
  int64_t id = 0;

  // subdomain.domain, or whichever of the two is set.
  std::string sip_domain() const;
  // The proxy when set, else the SIP domain.
  std::string server_host() const;
  // The provisioned User-Agent, else "Quillon".
  std::string user_agent() const;
  // False when the account rides on a hosted profile or on push.
  static bool needs_own_registration(const SipAccount& account);
};

}  // namespace quillon::storage
