#include "storage/account_loader.h"

#include <cctype>
#include <cstdlib>

#include <openssl/crypto.h>

#include "storage/account/account_texts.h"
#include "storage/account_store.h"
#include "storage/secret_column.h"
#include "storage/sqlite_db.h"
#include "storage/storage_helpers.h"

namespace quillon::storage {
namespace {

constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

std::string column_text(const Statement& statement, int column) { return statement.text(column); }

// One optional column of the account row as text, or `fallback`.
std::string read_account_column(sqlite3* db, int64_t id, const std::string& column, const std::string& fallback) {
  if (!has_column(db, "SIPAccounts", column)) return fallback;
  Statement read(db, "SELECT " + quote_sql_identifier(column) + " FROM SIPAccounts WHERE Id=?1");
  read.bind(1, id);
  if (read.step() != SQLITE_ROW || read.is_null(0)) return fallback;
  return column_text(read, 0);
}

// First integer of a single-row query on the account, when there is one.
bool read_int(sqlite3* db, const std::string& sql, int64_t id, int64_t& value) {
  Statement read(db, sql);
  read.bind(1, id);
  if (read.step() != SQLITE_ROW) return false;
  value = read.int64(0);
  return true;
}

void read_codec_list(sqlite3* db, int32_t profile_id, int64_t id, const std::string& json_path,
                     const std::string& view, const std::string& key_column, std::vector<std::string>& list) {
  {
    Statement names(db,
                    "SELECT json_extract(value,'$.name') FROM ProvisionedAccountSettings,json_each(SettingsJson,?2) "
                    "WHERE ProfileId=?1 ORDER BY cast(key as integer)");
    names.bind(1, int64_t{profile_id}).bind(2, json_path);
    while (names.step() == SQLITE_ROW) list.push_back(names.text(0));
  }
  if (list.empty()) {
    Statement is_array(db, "SELECT json_type(SettingsJson,?2)='array' FROM ProvisionedAccountSettings WHERE ProfileId=?1");
    is_array.bind(1, int64_t{profile_id}).bind(2, json_path);
    // A provisioned list that names no codec.
    if (is_array.step() == SQLITE_ROW && is_array.int64(0) != 0) list.push_back("");
  }
  if (list.empty()) {
    Statement legacy(db, "SELECT CodecName FROM " + view + " WHERE " + key_column +
                             "=?1 AND CodecEnabled=1 ORDER BY SequenceNo,Id");
    legacy.bind(1, id);
    while (legacy.step() == SQLITE_ROW) list.push_back(legacy.text(0));
  }
}

void read_codec_column(sqlite3* db, int64_t id, const std::string& column, std::vector<std::string>& list) {
  const std::string text = read_account_column(db, id, column, "@default");
  if (text == "@default") return;
  list.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      list.push_back(text.substr(start));
      break;
    }
    list.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  if (list.empty()) list.push_back("");
}

int32_t leading_number(const std::string& text) {
  long value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) value = value * 10 + (text[i++] - '0');
  return static_cast<int32_t>(value);
}

QosSettings read_qos(const std::string& path) {
  QosSettings qos;
  std::string ignored;
  Db db = open_db(path, kReadFlags, 1000, "", ignored);
  if (!db) return qos;
  Statement read(db.get(), "SELECT AudioRtp,VideoRtp,Rtcp,SipIpv6 FROM QosSettings WHERE Id=1");
  if (read.step() != SQLITE_ROW) return qos;
  uint32_t* fields[] = {&qos.AudioRtp, &qos.VideoRtp, &qos.Rtcp, &qos.SipIpv6};
  for (int i = 0; i < 4; ++i) {
    if (sqlite3_column_type(read.get(), i) != SQLITE_INTEGER) continue;
    const int64_t value = read.int64(i);
    if (value >= 0 && value <= 255) *fields[i] = static_cast<uint32_t>(value);
  }
  return qos;
}

std::string parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool load_primary_sip_account(const std::string& path, SipAccount& out, std::string& error, int32_t profile_id,
                              bool include_disabled, int64_t account_id) {
  Db db = open_db(path, kReadFlags, 3000, "Unable to open account database.", error);
  if (!db) return false;
  return load_primary_sip_account(db.get(), path, out, error, profile_id, include_disabled, account_id);
}

bool load_primary_sip_account(sqlite3* c, const std::string& path, SipAccount& out, std::string& error,
                              int32_t profile_id, bool include_disabled, int64_t account_id) {
  SipAccount account;
  {
    Statement row(c,
                  "SELECT ProfileId,Username,Password,Authuser,Domain,Subdomain,Proxy,Transport,SipInstance,RegCallId,"
                  "RegFromTag,SipPort,LocalSipPort,RegExpiry,registerCseq,Id,AccountEnabled,AccountName FROM "
                  "SIPAccounts WHERE Config=0 AND (AccountEnabled=1 OR ?2=1) AND (?1=0 OR ProfileId=?1) AND (?3=0 OR "
                  "Id=?3) ORDER BY active DESC,Id LIMIT 1");
    if (!row.ok()) {
      error = db_error(c);
      return false;
    }
    row.bind(1, int64_t{profile_id}).bind(2, int64_t{include_disabled ? 1 : 0}).bind(3, account_id);
    const int rc = row.step();
    if (rc == SQLITE_DONE) {
      error = "No enabled SIP account is configured.";
      return false;
    }
    if (rc != SQLITE_ROW) {
      error = db_error(c);
      return false;
    }
    account.profile_id = static_cast<int32_t>(row.int64(0));
    account.username = row.text(1);
    std::string stored = row.text(2);
    account.password = unprotect_secret(stored);
    OPENSSL_cleanse(stored.data(), stored.size());
    account.auth_user = row.text(3);
    account.domain = row.text(4);
    account.subdomain = row.text(5);
    account.proxy = row.text(6);
    account.transport = row.text(7);
    account.sip_instance = row.text(8);
    account.reg_call_id = row.text(9);
    account.reg_from_tag = row.text(10);
    account.sip_port = static_cast<int32_t>(row.int64(11));
    account.local_sip_port = static_cast<int32_t>(row.int64(12));
    account.reg_expiry = static_cast<int32_t>(row.int64(13));
    const int64_t cseq = row.int64(14);
    account.register_cseq = cseq >= 1 && cseq <= 2147483647 ? static_cast<uint32_t>(cseq) : 1;
    account.id = row.int64(15);
    account.enabled = row.int64(16) != 0;
    account.account_name = row.text(17);
  }
  const int64_t id = account.id;
  {
    Statement rules(c,
                    "SELECT coalesce(MatchPattern,''),coalesce(PrefixRemove,''),coalesce(PrefixAdd,'') FROM DialRule "
                    "WHERE DialRuleProfileId=?1 ORDER BY Id");
    rules.bind(1, id);
    while (rules.step() == SQLITE_ROW) account.dial_rules.push_back({rules.text(0), rules.text(1), rules.text(2)});
  }
  {
    Statement push(c,
                   "SELECT coalesce(PushRegistrationMode,''),coalesce(SubscribeMWI,0) FROM SIPAccounts WHERE "
                   "ProfileId=?1");
    push.bind(1, int64_t{account.profile_id});
    if (push.step() == SQLITE_ROW) {
      account.push_registration_mode = parse_push_registration_mode(push.text(0));
      account.subscribe_mwi = push.int64(1) != 0;
    }
  }
  {
    Statement hosted(c,
                     "SELECT 1 FROM HostedProfiles WHERE Active=1 AND (SipProfileId=?1 OR (coalesce(SipProfileId,0)=0 "
                     "AND Extension=?2)) LIMIT 1");
    hosted.bind(1, int64_t{account.profile_id}).bind(2, account.username);
    account.hosted_profile = hosted.step() == SQLITE_ROW;
  }
  const bool own = !account.hosted_profile;
  if (own) {
    account.ip_version = normalize_ip_version(read_account_column(c, id, "IPVersion", "PreferIPV4"));
    if (account.ip_version.empty()) account.ip_version = "PreferIPV4";
    account.nat64 = read_account_column(c, id, "NAT64", "0") == "1";
    account.stun_server = read_account_column(c, id, "StunServer", "");
    account.stun_enabled = read_account_column(c, id, "StunEnabled", "0") == "1";
    account.stun_on_mobile = read_account_column(c, id, "Stun3GEnabled", "0") == "1";
    Statement agent(c,
                    "SELECT coalesce(nullif(trim(json_extract(SettingsJson,'$.provisioning.useragent')),''),nullif("
                    "trim(json_extract(SettingsJson,'$.provisioning.userAgent')),''),''),coalesce(nullif(trim(json_"
                    "extract(SettingsJson,'$.provisioning.providername')),''),nullif(trim(json_extract(SettingsJson,'$"
                    ".provisioning.providerName')),''),'') FROM ProvisionedAccountSettings WHERE ProfileId=?1");
    agent.bind(1, int64_t{account.profile_id});
    if (agent.step() == SQLITE_ROW) {
      std::string text = agent.text(0);
      if (text.empty()) text = agent.text(1);
      // A line break would split the User-Agent header.
      if (text.find_first_of("\r\n") == std::string::npos) account.configured_user_agent = text;
    }
    int64_t value = 0;
    if (has_column(c, "SIPAccounts", "VerifyTlsCert") &&
        read_int(c, "SELECT coalesce(VerifyTlsCert,1) FROM SIPAccounts WHERE Id=?1", id, value)) {
      account.verify_tls_certificate = value != 0;
    }
    if (has_column(c, "SIPAccounts", "AllowLegacyTls") &&
        read_int(c, "SELECT coalesce(AllowLegacyTls,0) FROM SIPAccounts WHERE Id=?1", id, value)) {
      account.allow_legacy_tls = value != 0;
    }
  }
  account.encrypt_audio = account.video_enabled = account.call_recording = account.hosted_profile;
  {
    Statement media(c,
                    "SELECT coalesce(EncryptAudio,'Disabled'),coalesce(IceEnabled,0),coalesce(EnableSipVideo,0),"
                    "coalesce(CallRecording,0),coalesce(DTMFMode,'RFC2833') FROM SIPAccounts WHERE Id=?1");
    if (media.ok()) {
      media.bind(1, id);
      if (media.step() == SQLITE_ROW) {
        const std::string encrypt = media.text(0);
        account.encrypt_audio =
            account.hosted_profile || encrypt == "Always" || encrypt == "Enabled" || encrypt == "Optional";
        account.ice_enabled = media.int64(1) != 0;
        account.video_enabled = media.int64(2) != 0;
        account.call_recording = media.int64(3) != 0;
        account.dtmf_mode = media.text(4);
      }
    } else {
      Statement fallback(c, "SELECT coalesce(EncryptAudio,'Disabled'),coalesce(EnableSipVideo,0) FROM SIPAccounts "
                            "WHERE Id=?1");
      fallback.bind(1, id);
      if (fallback.step() == SQLITE_ROW) {
        const std::string encrypt = fallback.text(0);
        account.encrypt_audio =
            account.hosted_profile || encrypt == "Always" || encrypt == "Enabled" || encrypt == "Optional";
        account.video_enabled = fallback.int64(1) != 0;
      }
    }
  }
  if (own) {
    int64_t value = 0;
    if (read_int(c, "SELECT coalesce(OfferRtcpMux,0) FROM SIPAccounts WHERE Id=?1", id, value)) {
      account.offer_rtcp_mux = value != 0;
    }
  }
  {
    const std::string db_path = path;
    const bool loaded_video = account.video_enabled;
    account.video_enabled_now = [db_path, id, loaded_video] {
      std::string ignored;
      const int32_t now = sip_account_video_enabled(db_path, id, ignored);
      return now == 0 || now == 1 ? now == 1 : loaded_video;
    };
  }
  if (own) {
    Statement exchange(c, "SELECT coalesce(MediaKeyExchange,'SDES') FROM SIPAccounts WHERE Id=?1");
    exchange.bind(1, id);
    if (exchange.step() == SQLITE_ROW) account.media_key_exchange = exchange.text(0);
    account.zrtp_cache_path = parent_folder(path) + "/zrtp/" + std::to_string(id) + ".zid";
  }
  {
    std::string ignored;
    const int32_t now = sip_account_video_enabled(c, id, ignored);
    account.video_enabled = now == 0 || now == 1 ? now == 1 : account.video_enabled;
  }
  read_codec_list(c, account.profile_id, id, "$.provisioning.wificodecs", "AudioCodecView", "AudioProfileId",
                  account.wifi_audio_codecs);
  read_codec_list(c, account.profile_id, id, "$.provisioning.threegcodecs", "AudioMobileCodecView",
                  "AudioProfileMobileId", account.mobile_audio_codecs);
  if (account.mobile_audio_codecs.empty()) account.mobile_audio_codecs = account.wifi_audio_codecs;

  if (has_column(c, "SIPAccounts", "StandaloneSettings")) {
    int64_t value = 0;
    account.standalone_settings =
        read_int(c, "SELECT StandaloneSettings FROM SIPAccounts WHERE Id=?1", id, value) && value != 0;
  }
  bool device_settings = false;
  for (const char* column : {"NativeIOSSettings", "NativeAndroidSettings"}) {
    int64_t value = 0;
    if (has_column(c, "SIPAccounts", column) &&
        read_int(c, std::string("SELECT ") + column + " FROM SIPAccounts WHERE Id=?1", id, value) && value != 0) {
      device_settings = true;
    }
  }
  if (own && (account.standalone_settings || device_settings)) {
    if (account.standalone_settings) account.call_recording = true;
    account.display_name = read_account_column(c, id, "Displayname", "");
    account.incoming_caller_id = read_account_column(c, id, "IncomingCallerId", "FromUsername");
    account.ignore_display_name = read_account_column(c, id, "ignoreDisplayName", "0") == "1";
    account.incoming_calls = read_account_column(c, id, "IncomingCalls", "1") != "0";
    account.sip_sms_enabled = read_account_column(c, id, "EnableSipSMS", "1") != "0";
    account.sip_im_enabled = read_account_column(c, id, "EnableSipIM", account.sip_sms_enabled ? "1" : "0") != "0";
    account.messaging_enabled = account.sip_sms_enabled || account.sip_im_enabled;
    account.udp_keepalives = read_account_column(c, id, "EnableUdpKeepalives", "1") != "0";
    int32_t interval = leading_number(read_account_column(c, id, "UdpInterval", "25"));
    account.udp_keepalive_interval = interval < 5 ? 5 : interval > 600 ? 600 : interval;
    account.proxy_require_nortel = read_account_column(c, id, "ProxyRequireNortel", "0") == "1";
    account.sip_traversal = read_account_column(c, id, "SipTraversal", "Private");
    account.static_ip = read_account_column(c, id, "StaticIP", "");
    account.auto_speaker_on = read_account_column(c, id, "AutoSpeakerOn", "0") == "1";
    account.dtmf_mode = read_account_column(c, id, "DTMFMode", account.dtmf_mode);
    if (read_account_column(c, id, "OutboundEnabled", "0") == "1") {
      // An empty value written by the portal must not replace a working one.
      const std::string outbound_domain = read_account_column(c, id, "OutboundDomain", "");
      const std::string outbound_transport = read_account_column(c, id, "OutboundTransport", "");
      if (!outbound_domain.empty()) account.proxy = outbound_domain;
      if (!outbound_transport.empty()) account.transport = outbound_transport;
    }
    read_codec_column(c, id, "WifiAudioCodecs", account.wifi_audio_codecs);
    read_codec_column(c, id, "MobileAudioCodecs", account.mobile_audio_codecs);
    read_codec_column(c, id, "WifiVideoCodecs", account.wifi_video_codecs);
    read_codec_column(c, id, "MobileVideoCodecs", account.mobile_video_codecs);
  }

  if (account.auth_user.empty()) account.auth_user = account.username;
  if (account.reg_expiry < 30 || account.reg_expiry > 86400) account.reg_expiry = 600;
  if (account.sip_port < 0 || account.sip_port > 65535) account.sip_port = account.transport == "TLS" ? 5061 : 5060;
  // The SIP flow speaks only these three; anything else is refused here
  // rather than failing the worker later.
  std::string transport = account.transport;
  for (char& ch : transport) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const bool transport_ok = transport == "UDP" || transport == "TCP" || transport == "TLS";
  if (transport_ok) account.transport = transport;
  const std::string sip_domain = account.sip_domain();
  if (!transport_ok || account.username.empty() || account.password.empty() || sip_domain.empty() ||
      !is_clean_text(account.username) || !is_clean_text(account.password) || !is_clean_text(account.auth_user) ||
      !is_clean_text(sip_domain) || !is_clean_text(account.server_host())) {
    error = "The enabled SIP account is incomplete or contains invalid text.";
    return false;
  }
  const std::string db_path = path;
  account.qos_settings = [db_path] { return read_qos(db_path); };
  out = std::move(account);
  return true;
}

}  // namespace quillon::storage
