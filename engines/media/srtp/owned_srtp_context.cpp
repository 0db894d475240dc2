#include "engines/media/srtp/owned_srtp_context.h"

#include <openssl/crypto.h>
#include <srtp2/srtp.h>

#include <cstring>

namespace quillon::media {
namespace {

struct SuiteInfo {
  std::string_view name;
  size_t key_salt_length;
  void (*rtp_policy)(srtp_crypto_policy_t*);
  void (*rtcp_policy)(srtp_crypto_policy_t*);
};

// The first two libsrtp setters are macros; wrap them so the table holds functions.
void aes_cm_128_sha1_80(srtp_crypto_policy_t* p) { srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(p); }
void aes_cm_128_sha1_32(srtp_crypto_policy_t* p) { srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(p); }

const SuiteInfo kSuites[kSrtpSuiteCount] = {
    {"AES_CM_128_HMAC_SHA1_80", 30, aes_cm_128_sha1_80, aes_cm_128_sha1_80},
    {"AES_CM_128_HMAC_SHA1_32", 30, aes_cm_128_sha1_32, aes_cm_128_sha1_80},
    {"AES_256_CM_HMAC_SHA1_80", 46, srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80,
     srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80},
    {"AES_256_CM_HMAC_SHA1_32", 46, srtp_crypto_policy_set_aes_cm_256_hmac_sha1_32,
     srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80},
    {"AEAD_AES_128_GCM_8", 28, srtp_crypto_policy_set_aes_gcm_128_8_auth, srtp_crypto_policy_set_aes_gcm_128_8_auth},
    {"AEAD_AES_128_GCM", 28, srtp_crypto_policy_set_aes_gcm_128_16_auth, srtp_crypto_policy_set_aes_gcm_128_16_auth},
    {"AEAD_AES_256_GCM_8", 44, srtp_crypto_policy_set_aes_gcm_256_8_auth, srtp_crypto_policy_set_aes_gcm_256_8_auth},
    {"AEAD_AES_256_GCM", 44, srtp_crypto_policy_set_aes_gcm_256_16_auth, srtp_crypto_policy_set_aes_gcm_256_16_auth},
};

std::once_flag g_init_once;
srtp_err_status_t g_init_status = srtp_err_status_fail;

bool library_ready() {
  std::call_once(g_init_once, [] { g_init_status = srtp_init(); });
  return g_init_status == srtp_err_status_ok;
}

void wipe(std::vector<uint8_t>& key) {
  if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
  key.clear();
}

// Creates one session; 0 or a nonzero result code.
int create_session(int suite, bool outbound, std::vector<uint8_t>& key, srtp_t* out) {
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  kSuites[suite].rtp_policy(&policy.rtp);
  kSuites[suite].rtcp_policy(&policy.rtcp);
  if (static_cast<size_t>(policy.rtp.cipher_key_len) != key.size() ||
      static_cast<size_t>(policy.rtcp.cipher_key_len) != key.size()) {
    return kSrtpSetupFailed;
  }
  policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
  policy.ssrc.value = 0;
  policy.key = key.data();
  policy.window_size = 128;
  policy.allow_repeat_tx = 0;
  policy.next = nullptr;
  srtp_t session = nullptr;
  srtp_err_status_t status = srtp_create(&session, &policy);
  if (status != srtp_err_status_ok || session == nullptr) {
    if (session != nullptr) srtp_dealloc(session);
    return status > 0 ? static_cast<int>(status) : kSrtpSetupFailed;
  }
  *out = session;
  return 0;
}

}  // namespace

size_t srtp_key_salt_length(int suite) {
  if (suite < 0 || suite >= kSrtpSuiteCount) return 0;
  return kSuites[suite].key_salt_length;
}

std::string_view srtp_suite_name(int suite) {
  if (suite < 0 || suite >= kSrtpSuiteCount) return {};
  return kSuites[suite].name;
}

int srtp_suite_from_name(std::string_view name) {
  for (int i = 0; i < kSrtpSuiteCount; ++i) {
    if (kSuites[i].name == name) return i;
  }
  return -1;
}

std::unique_ptr<OwnedSrtpContext> OwnedSrtpContext::create() { return std::make_unique<OwnedSrtpContext>(); }

OwnedSrtpContext::~OwnedSrtpContext() { clear(); }

int OwnedSrtpContext::install_keys(int suite, const uint8_t* local_key, size_t local_length,
                                   const uint8_t* remote_key, size_t remote_length) {
  size_t wanted = srtp_key_salt_length(suite);
  if (wanted == 0 || local_key == nullptr || remote_key == nullptr) return kSrtpBadArgument;
  if (local_length != wanted || remote_length != wanted) return kSrtpBadKeyLength;

  std::lock_guard<std::mutex> state(state_mutex_);
  std::lock_guard<std::mutex> send(send_mutex_);
  std::lock_guard<std::mutex> receive(receive_mutex_);
  if (!library_ready()) return kSrtpInitFailed;

  std::vector<uint8_t> local(local_key, local_key + local_length);
  std::vector<uint8_t> remote(remote_key, remote_key + remote_length);
  bool new_send = send_session_ == nullptr || suite_ != suite || local_key_ != local;
  bool new_receive = receive_session_ == nullptr || suite_ != suite || remote_key_ != remote;

  srtp_t send_session = nullptr;
  srtp_t receive_session = nullptr;
  int result = 0;
  if (new_send) result = create_session(suite, true, local, &send_session);
  if (result == 0 && new_receive) result = create_session(suite, false, remote, &receive_session);
  if (result != 0) {
    if (send_session != nullptr) srtp_dealloc(send_session);
    if (receive_session != nullptr) srtp_dealloc(receive_session);
    wipe(local);
    wipe(remote);
    return result;
  }
  if (new_send) {
    if (send_session_ != nullptr) srtp_dealloc(static_cast<srtp_t>(send_session_));
    wipe(local_key_);
    send_session_ = send_session;
    local_key_.swap(local);
  }
  if (new_receive) {
    if (receive_session_ != nullptr) srtp_dealloc(static_cast<srtp_t>(receive_session_));
    wipe(remote_key_);
    receive_session_ = receive_session;
    remote_key_.swap(remote);
  }
  suite_ = suite;
  wipe(local);
  wipe(remote);
  return 0;
}

void OwnedSrtpContext::clear() {
  std::lock_guard<std::mutex> state(state_mutex_);
  std::lock_guard<std::mutex> send(send_mutex_);
  std::lock_guard<std::mutex> receive(receive_mutex_);
  if (send_session_ != nullptr) srtp_dealloc(static_cast<srtp_t>(send_session_));
  if (receive_session_ != nullptr) srtp_dealloc(static_cast<srtp_t>(receive_session_));
  send_session_ = nullptr;
  receive_session_ = nullptr;
  wipe(local_key_);
  wipe(remote_key_);
}

bool OwnedSrtpContext::is_active() const {
  std::lock_guard<std::mutex> state(state_mutex_);
  return send_session_ != nullptr && receive_session_ != nullptr;
}

int OwnedSrtpContext::suite() const {
  std::lock_guard<std::mutex> state(state_mutex_);
  return suite_;
}

int OwnedSrtpContext::protect(std::vector<uint8_t>& packet, bool rtcp) {
  std::lock_guard<std::mutex> send(send_mutex_);
  if (send_session_ == nullptr) return kSrtpNoSession;
  if (packet.empty()) return kSrtpBadArgument;
  if (packet.size() >= 2147483500u) return kSrtpTooLarge;
  size_t before = packet.size();
  packet.resize(before + kSrtpTrailerRoom);
  int length = static_cast<int>(before);
  srtp_t session = static_cast<srtp_t>(send_session_);
  srtp_err_status_t status =
      rtcp ? srtp_protect_rtcp(session, packet.data(), &length) : srtp_protect(session, packet.data(), &length);
  if (status != srtp_err_status_ok) {
    packet.resize(before);
    return static_cast<int>(status);
  }
  packet.resize(static_cast<size_t>(length));
  return 0;
}

int OwnedSrtpContext::unprotect(std::vector<uint8_t>& packet, bool rtcp) {
  std::lock_guard<std::mutex> receive(receive_mutex_);
  if (receive_session_ == nullptr) return kSrtpNoSession;
  if (packet.empty()) return kSrtpBadArgument;
  if (packet.size() >= 2147483648u) return kSrtpTooLarge;
  int length = static_cast<int>(packet.size());
  srtp_t session = static_cast<srtp_t>(receive_session_);
  // An AEAD suite may have decrypted in place before its tag check failed;
  // keep the original so a refused packet comes back as it came in.
  thread_local std::vector<uint8_t> original;
  original.assign(packet.begin(), packet.end());
  srtp_err_status_t status =
      rtcp ? srtp_unprotect_rtcp(session, packet.data(), &length) : srtp_unprotect(session, packet.data(), &length);
  if (status != srtp_err_status_ok) {
    std::memcpy(packet.data(), original.data(), original.size());
    return static_cast<int>(status);
  }
  packet.resize(static_cast<size_t>(length));
  return 0;
}

int OwnedSrtpContext::protect_rtp(std::vector<uint8_t>& packet) { return protect(packet, false); }
int OwnedSrtpContext::protect_rtcp(std::vector<uint8_t>& packet) { return protect(packet, true); }
int OwnedSrtpContext::unprotect_rtp(std::vector<uint8_t>& packet) { return unprotect(packet, false); }
int OwnedSrtpContext::unprotect_rtcp(std::vector<uint8_t>& packet) { return unprotect(packet, true); }

}  // namespace quillon::media
