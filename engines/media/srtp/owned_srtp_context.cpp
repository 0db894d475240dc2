/*
 * Protects and opens the SRTP and SRTCP packets of one stream through libsrtp. Keys enter by
 * install_keys, which builds a session per direction from the suite table; packets then go through
 * protect or unprotect, which resize the vector in place. First use initialises libsrtp and offers
 * it AES-GCM callbacks built on OpenSSL, so the gcm_ functions are reached through libsrtp and not
 * called directly. A packet takes only its own direction's lock, while install_keys and clear take
 * the state, send and receive locks, in that order, before they touch a session.
 */
#include "engines/media/srtp/owned_srtp_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <cstring>

namespace quillon::media {
namespace {

// RTP and RTCP have separate policy setters because a suite may shorten the RTP tag alone.
struct SuiteInfo {
  std::string_view name;
  size_t key_salt_length;
  void (*rtp_policy)(srtp_crypto_policy_t*);
  void (*rtcp_policy)(srtp_crypto_policy_t*);
};

// The first two libsrtp setters are macros; wrap them so the table holds functions.
void aes_cm_128_sha1_80(srtp_crypto_policy_t* p) { srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(p); }
void aes_cm_128_sha1_32(srtp_crypto_policy_t* p) { srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(p); }

// The index is the suite number, so the order must match OwnedSrtpSuite. Lengths are key plus
// salt: 16 + 14 = 30 and 32 + 14 = 46 for counter mode, 16 + 12 = 28 and 32 + 12 = 44 for GCM. The
// two _32 suites use a 4-byte tag for RTP but keep the 10-byte tag for RTCP.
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

// The library's own AES-GCM (in this build through a crypto library that
// sets a key up again for every packet) is replaced with one on OpenSSL that
// keeps the key schedule for the session and only sets each packet's IV.
// The library checks a replacement against its own test vectors first.
struct GcmState {
  // Owned by this state: made in gcm_alloc, freed in gcm_dealloc.
  EVP_CIPHER_CTX* context = nullptr;
  int key_size = 0;
  int tag_length = 0;
  // Stays at srtp_direction_any until gcm_set_iv runs, and the data and tag functions refuse to
  // work in that state.
  srtp_cipher_direction_t direction = srtp_direction_any;
};

constexpr int kGcmIvLength = 12;

// Declared ahead because the cipher type tables point at these two functions, and gcm_alloc in
// turn points at the tables.
srtp_err_status_t gcm_alloc(srtp_cipher_pointer_t* out, int key_length, int tag_length);
srtp_err_status_t gcm_dealloc(srtp_cipher_pointer_t cipher);

// Runs the key schedule once, with no IV yet. OpenSSL reads only key_size bytes, so the salt
// counted in the libsrtp key length plays no part here.
srtp_err_status_t gcm_init(void* state, const uint8_t* key) {
  auto* g = static_cast<GcmState*>(state);
  g->direction = srtp_direction_any;
  const EVP_CIPHER* type = g->key_size == SRTP_AES_128_KEY_LEN ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
  // The direction given here (1, encrypt) is provisional, since gcm_set_iv sets it for each
  // packet. GCM uses the forward AES cipher both ways, so the same schedule serves decryption.
  if (EVP_CIPHER_CTX_reset(g->context) != 1 || EVP_CipherInit_ex(g->context, type, nullptr, key, nullptr, 1) != 1 ||
      EVP_CIPHER_CTX_ctrl(g->context, EVP_CTRL_GCM_SET_IVLEN, kGcmIvLength, nullptr) != 1) {
    return srtp_err_status_init_fail;
  }
  return srtp_err_status_ok;
}

// Starts a packet: it must come before the associated data and the payload, because a new IV
// resets the running GCM state.
srtp_err_status_t gcm_set_iv(void* state, uint8_t* iv, srtp_cipher_direction_t direction) {
  auto* g = static_cast<GcmState*>(state);
  if (direction != srtp_direction_encrypt && direction != srtp_direction_decrypt) return srtp_err_status_bad_param;
  g->direction = direction;
  // The key stays; only the IV and the direction are new.
  if (EVP_CipherInit_ex(g->context, nullptr, nullptr, nullptr, iv, direction == srtp_direction_encrypt ? 1 : 0) != 1) {
    return srtp_err_status_init_fail;
  }
  return srtp_err_status_ok;
}

srtp_err_status_t gcm_set_aad(void* state, const uint8_t* aad, uint32_t length) {
  auto* g = static_cast<GcmState*>(state);
  int written = 0;
  // A null output pointer tells OpenSSL that the input is associated data, authenticated but not
  // encrypted.
  if (length > 0 && EVP_CipherUpdate(g->context, nullptr, &written, aad, static_cast<int>(length)) != 1) {
    return srtp_err_status_algo_fail;
  }
  return srtp_err_status_ok;
}

srtp_err_status_t gcm_encrypt(void* state, uint8_t* buffer, unsigned int* length) {
  auto* g = static_cast<GcmState*>(state);
  if (g->direction != srtp_direction_encrypt) return srtp_err_status_bad_param;
  int written = 0;
  // Works in place. GCM output is as long as its input, so *length stays as it is; the tag is
  // fetched separately by gcm_get_tag.
  if (*length > 0 && EVP_CipherUpdate(g->context, buffer, &written, buffer, static_cast<int>(*length)) != 1) {
    return srtp_err_status_algo_fail;
  }
  return srtp_err_status_ok;
}

srtp_err_status_t gcm_get_tag(void* state, uint8_t* tag, uint32_t* length) {
  auto* g = static_cast<GcmState*>(state);
  uint8_t rest[16];
  int written = 0;
  // The tag exists only after the final call, so the order of these conditions matters. GCM has no
  // padding, and the final call puts no data in rest.
  if (g->direction != srtp_direction_encrypt || EVP_CipherFinal_ex(g->context, rest, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(g->context, EVP_CTRL_GCM_GET_TAG, g->tag_length, tag) != 1) {
    return srtp_err_status_algo_fail;
  }
  *length = static_cast<uint32_t>(g->tag_length);
  return srtp_err_status_ok;
}

// The tag ends the buffer; what is left is the plaintext.
srtp_err_status_t gcm_decrypt(void* state, uint8_t* buffer, unsigned int* length) {
  auto* g = static_cast<GcmState*>(state);
  if (g->direction != srtp_direction_decrypt) return srtp_err_status_bad_param;
  // Keeps the subtraction below from wrapping. With 100 bytes and a 16-byte tag, data is 84 and
  // the tag starts at buffer + 84.
  if (*length < static_cast<unsigned int>(g->tag_length)) return srtp_err_status_bad_param;
  const unsigned int data = *length - static_cast<unsigned int>(g->tag_length);
  int written = 0;
  uint8_t rest[16];
  // The expected tag has to be in the context before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(g->context, EVP_CTRL_GCM_SET_TAG, g->tag_length, buffer + data) != 1 ||
      (data > 0 && EVP_CipherUpdate(g->context, buffer, &written, buffer, static_cast<int>(data)) != 1)) {
    return srtp_err_status_algo_fail;
  }
  // A wrong tag shows up only here, after the buffer has been decrypted, and gets its own status.
  // *length is then left unchanged.
  if (EVP_CipherFinal_ex(g->context, rest, &written) != 1) return srtp_err_status_auth_fail;
  *length = data;
  return srtp_err_status_ok;
}

}  // namespace
}  // namespace quillon::media

// The library's known-answer vectors for its AES-GCM types.
extern "C" const srtp_cipher_test_case_t srtp_aes_gcm_128_test_case_0;
extern "C" const srtp_cipher_test_case_t srtp_aes_gcm_256_test_case_0;

namespace quillon::media {
namespace {

// libsrtp keeps a pointer to the type, so both tables need static lifetime.
const srtp_cipher_type_t kGcm128 = {gcm_alloc,   gcm_dealloc, gcm_init,    gcm_set_aad,
                                    gcm_encrypt, gcm_decrypt, gcm_set_iv,  gcm_get_tag,
                                    "AES-128 GCM (OpenSSL)", &srtp_aes_gcm_128_test_case_0, SRTP_AES_GCM_128};
const srtp_cipher_type_t kGcm256 = {gcm_alloc,   gcm_dealloc, gcm_init,    gcm_set_aad,
                                    gcm_encrypt, gcm_decrypt, gcm_set_iv,  gcm_get_tag,
                                    "AES-256 GCM (OpenSSL)", &srtp_aes_gcm_256_test_case_0, SRTP_AES_GCM_256};

// key_length includes the 12-byte salt, so 28 selects AES-128 and 44 selects AES-256; any other
// length, or a tag that is not 8 or 16 bytes, is refused before anything is allocated.
srtp_err_status_t gcm_alloc(srtp_cipher_pointer_t* out, int key_length, int tag_length) {
  const bool wide = key_length == SRTP_AES_GCM_256_KEY_LEN_WSALT;
  if ((!wide && key_length != SRTP_AES_GCM_128_KEY_LEN_WSALT) || (tag_length != 16 && tag_length != 8)) {
    return srtp_err_status_bad_param;
  }
  auto* g = new GcmState;
  g->context = EVP_CIPHER_CTX_new();
  if (g->context == nullptr) {
    delete g;
    return srtp_err_status_alloc_fail;
  }
  // The bare key length, without salt, is what gcm_init uses to choose the AES variant.
  g->key_size = wide ? SRTP_AES_256_KEY_LEN : SRTP_AES_128_KEY_LEN;
  g->tag_length = tag_length;
  auto* cipher = new srtp_cipher_t;
  cipher->type = wide ? &kGcm256 : &kGcm128;
  cipher->state = g;
  cipher->key_len = key_length;
  cipher->algorithm = wide ? SRTP_AES_GCM_256 : SRTP_AES_GCM_128;
  *out = cipher;
  return srtp_err_status_ok;
}

srtp_err_status_t gcm_dealloc(srtp_cipher_pointer_t cipher) {
  auto* g = static_cast<GcmState*>(cipher->state);
  EVP_CIPHER_CTX_free(g->context);  // wipes the key schedule
  delete g;
  delete cipher;
  return srtp_err_status_ok;
}

std::once_flag g_init_once;
srtp_err_status_t g_init_status = srtp_err_status_fail;
bool g_openssl_gcm = false;

// Initialises libsrtp once per process, whichever thread comes first. The stored status answers
// later calls, so a failed start is not tried again.
bool library_ready() {
  std::call_once(g_init_once, [] {
    g_init_status = srtp_init();
    // A replacement that fails the library's checks leaves its own in place.
    if (g_init_status == srtp_err_status_ok) {
      // True only if both types were accepted; when the 128-bit one is refused, the 256-bit one is
      // not tried.
      g_openssl_gcm = srtp_replace_cipher_type(&kGcm128, SRTP_AES_GCM_128) == srtp_err_status_ok &&
                      srtp_replace_cipher_type(&kGcm256, SRTP_AES_GCM_256) == srtp_err_status_ok;
    }
  });
  return g_init_status == srtp_err_status_ok;
}

// Overwrites before clearing, because clear() alone leaves the key bytes in the vector's storage.
// OPENSSL_cleanse is not optimised away as a plain memset could be.
void wipe(std::vector<uint8_t>& key) {
  if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
  key.clear();
}

// Creates one session; 0 or a nonzero result code.
int create_session(int suite, bool outbound, std::vector<uint8_t>& key, srtp_t* out) {
  srtp_policy_t policy;
  // Fields not set below must be zero, as libsrtp reads the whole policy.
  std::memset(&policy, 0, sizeof(policy));
  kSuites[suite].rtp_policy(&policy.rtp);
  kSuites[suite].rtcp_policy(&policy.rtcp);
  // libsrtp gets a bare key pointer and reads as many bytes as the policy says, so a mismatch
  // would read past the vector. RTP and RTCP share the one key.
  if (static_cast<size_t>(policy.rtp.cipher_key_len) != key.size() ||
      static_cast<size_t>(policy.rtcp.cipher_key_len) != key.size()) {
    return kSrtpSetupFailed;
  }
  // A wildcard policy: the session accepts whatever SSRC turns up in its direction, so none has to
  // be known when keys are installed.
  policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
  policy.ssrc.value = 0;
  policy.key = key.data();
  policy.window_size = 128;
  // Protecting the same sequence number twice is refused, which avoids reusing a keystream.
  policy.allow_repeat_tx = 0;
  policy.next = nullptr;
  srtp_t session = nullptr;
  srtp_err_status_t status = srtp_create(&session, &policy);
  if (status != srtp_err_status_ok || session == nullptr) {
    if (session != nullptr) srtp_dealloc(session);
    // An ok status with no session would be 0 and look like success, so it becomes
    // kSrtpSetupFailed.
    return status > 0 ? static_cast<int>(status) : kSrtpSetupFailed;
  }
  *out = session;
  return 0;
}

}  // namespace

// library_ready() has to run first, since it is what sets the flag.
bool srtp_gcm_keeps_its_key_schedule() { return library_ready() && g_openssl_gcm; }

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
  // A length of 0 doubles as the range check on suite.
  size_t wanted = srtp_key_salt_length(suite);
  if (wanted == 0 || local_key == nullptr || remote_key == nullptr) return kSrtpBadArgument;
  if (local_length != wanted || remote_length != wanted) return kSrtpBadKeyLength;

  // With all three locks held no packet is in progress, so the old sessions can be freed. clear()
  // locks in the same order, which rules out a deadlock between the two.
  std::lock_guard<std::mutex> state(state_mutex_);
  std::lock_guard<std::mutex> send(send_mutex_);
  std::lock_guard<std::mutex> receive(receive_mutex_);
  if (!library_ready()) return kSrtpInitFailed;

  std::vector<uint8_t> local(local_key, local_key + local_length);
  std::vector<uint8_t> remote(remote_key, remote_key + remote_length);
  // A direction is rebuilt if it has no session, or if the suite or its key differs. Rebuilding it
  // needlessly would lose its rollover counter and replay history.
  bool new_send = send_session_ == nullptr || suite_ != suite || local_key_ != local;
  bool new_receive = receive_session_ == nullptr || suite_ != suite || remote_key_ != remote;

  srtp_t send_session = nullptr;
  srtp_t receive_session = nullptr;
  int result = 0;
  // Both new sessions are made before an old one is released, so a failure in either leaves the
  // earlier keys in use.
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
    // local_key_ was just emptied, so the swap leaves nothing in local.
    local_key_.swap(local);
  }
  if (new_receive) {
    if (receive_session_ != nullptr) srtp_dealloc(static_cast<srtp_t>(receive_session_));
    wipe(remote_key_);
    receive_session_ = receive_session;
    remote_key_.swap(remote);
  }
  suite_ = suite;
  // For a kept direction the copy was not swapped away and still holds the key.
  wipe(local);
  wipe(remote);
  return 0;
}

// Leaves suite_ as it was, so suite() still reports the last installed one.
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
  // Session pointers change only with all three locks held, so the state lock alone is enough to
  // read them.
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
  // Leaves room for the trailer within an int: the largest accepted size, 2147483499, plus 148 is
  // 2147483647.
  if (packet.size() >= 2147483500u) return kSrtpTooLarge;
  size_t before = packet.size();
  // libsrtp appends the tag and, for RTCP, the index behind the data, so the space must exist
  // before the call.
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
  // No trailer room is counted here, because opening a packet only shrinks it.
  if (packet.size() >= 2147483648u) return kSrtpTooLarge;
  int length = static_cast<int>(packet.size());
  srtp_t session = static_cast<srtp_t>(receive_session_);
  // An AEAD suite may have decrypted in place before its tag check failed;
  // keep the original so a refused packet comes back as it came in.
  thread_local std::vector<uint8_t> original;
  // The per-thread vector keeps its capacity, so later packets seldom allocate.
  original.assign(packet.begin(), packet.end());
  srtp_err_status_t status =
      rtcp ? srtp_unprotect_rtcp(session, packet.data(), &length) : srtp_unprotect(session, packet.data(), &length);
  if (status != srtp_err_status_ok) {
    // The vector has not been resized yet, so the copy fits exactly.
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
