// Interoperability with an independent ZRTP implementation (libbzrtp, linked
// into this test only): both ends must derive the same SAS and SRTP keys.

#include <bzrtp/bzrtp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <deque>

#include "engines/media/zrtp/owned_zrtp_session_impl.h"
#include "engines/media/zrtp/zrtp_test_support.h"

namespace quillon::media {
namespace {

constexpr uint32_t kPeerSsrc = 0x0BADCAFE;

struct PeerState {
  std::deque<std::vector<uint8_t>> outgoing;
  std::vector<uint8_t> self_key, self_salt, peer_key, peer_salt;
  std::string sas;
  int auth_tag = 0;
  int key_agreement = 0;
  bool secure = false;
  bool verified = false;
  bool cache_mismatch = false;
  int errors = 0;
};

int peer_send(void* data, const uint8_t* packet, uint16_t length) {
  static_cast<PeerState*>(data)->outgoing.emplace_back(packet, packet + length);
  return 0;
}

int peer_secrets(void* data, const bzrtpSrtpSecrets_t* s, uint8_t part) {
  auto* peer = static_cast<PeerState*>(data);
  if (part & ZRTP_SRTP_SECRETS_FOR_SENDER) {
    peer->self_key.assign(s->selfSrtpKey, s->selfSrtpKey + s->selfSrtpKeyLength);
    peer->self_salt.assign(s->selfSrtpSalt, s->selfSrtpSalt + s->selfSrtpSaltLength);
  }
  if (part & ZRTP_SRTP_SECRETS_FOR_RECEIVER) {
    peer->peer_key.assign(s->peerSrtpKey, s->peerSrtpKey + s->peerSrtpKeyLength);
    peer->peer_salt.assign(s->peerSrtpSalt, s->peerSrtpSalt + s->peerSrtpSaltLength);
  }
  peer->auth_tag = s->authTagAlgo;
  peer->key_agreement = s->keyAgreementAlgo;
  return 0;
}

int peer_start_srtp(void* data, const bzrtpSrtpSecrets_t* s, int32_t verified) {
  auto* peer = static_cast<PeerState*>(data);
  peer->sas = s->sas != nullptr ? s->sas : "";
  peer->secure = true;
  peer->verified = verified != 0;
  peer->cache_mismatch = s->cacheMismatch != 0;
  return 0;
}

int peer_status(void* data, const uint8_t level, const uint8_t, const char*) {
  if (level == BZRTP_MESSAGE_ERROR) ++static_cast<PeerState*>(data)->errors;
  return 0;
}

class BzrtpPeer {
 public:
  // With a database the peer keeps its ZRTP cache there.
  explicit BzrtpPeer(PeerState& state, sqlite3* cache = nullptr) {
    context_ = bzrtp_createBzrtpContext();
    if (cache != nullptr) bzrtp_setZIDCache_lock(context_, cache, "sip:peer@127.0.0.1", "sip:us@127.0.0.1", nullptr);
    bzrtpCallbacks_t callbacks{};
    callbacks.bzrtp_statusMessage = peer_status;
    callbacks.bzrtp_messageLevel = BZRTP_MESSAGE_ERROR;
    callbacks.bzrtp_sendData = peer_send;
    callbacks.bzrtp_srtpSecretsAvailable = peer_secrets;
    callbacks.bzrtp_startSrtpSession = peer_start_srtp;
    bzrtp_setCallbacks(context_, &callbacks);
    // The set both ends support: DH3k, SHA-256, AES-128, B32.
    uint8_t key_agreement[7] = {ZRTP_KEYAGREEMENT_DH3k};
    bzrtp_setSupportedCryptoTypes(context_, ZRTP_KEYAGREEMENT_TYPE, key_agreement, 1);
    uint8_t hash[7] = {ZRTP_HASH_S256};
    bzrtp_setSupportedCryptoTypes(context_, ZRTP_HASH_TYPE, hash, 1);
    uint8_t cipher[7] = {ZRTP_CIPHER_AES1};
    bzrtp_setSupportedCryptoTypes(context_, ZRTP_CIPHERBLOCK_TYPE, cipher, 1);
    uint8_t sas[7] = {ZRTP_SAS_B32};
    bzrtp_setSupportedCryptoTypes(context_, ZRTP_SAS_TYPE, sas, 1);
    bzrtp_initBzrtpContext(context_, kPeerSsrc);
    bzrtp_setClientData(context_, kPeerSsrc, &state);
  }
  ~BzrtpPeer() { bzrtp_destroyBzrtpContext(context_, kPeerSsrc); }
  void start() { bzrtp_startChannelEngine(context_, kPeerSsrc); }
  void iterate(uint64_t now) { bzrtp_iterate(context_, kPeerSsrc, now); }
  void sas_verified() { bzrtp_SASVerified(context_); }
  void receive(std::vector<uint8_t> packet) {
    bzrtp_processMessage(context_, kPeerSsrc, packet.data(), static_cast<uint16_t>(packet.size()));
  }

 private:
  bzrtpContext_t* context_ = nullptr;
};

// Runs both ends on a fake clock until both are secure (bounded).
void exchange(OwnedZrtpSessionImpl& ours, BzrtpPeer& peer, PeerState& state, bool drop_our_hello_ack = false,
              bool drop_peer_hello_ack = false) {
  uint64_t now = 10000;
  ours.start(now);
  peer.start();
  for (int step = 0; step < 1000 && !(state.secure && ours.status().state >= kZrtpSecure); ++step) {
    ours.poll(now);
    peer.iterate(now);
    for (int round = 0; round < 8; ++round) {
      auto from_ours = ours.take_outgoing_packets();
      std::deque<std::vector<uint8_t>> from_peer;
      from_peer.swap(state.outgoing);
      if (from_ours.empty() && from_peer.empty()) break;
      for (auto& p : from_ours)
        if (!(drop_our_hello_ack && testing::packet_type(p) == "HelloACK")) peer.receive(p);
      for (auto& p : from_peer)
        if (!(drop_peer_hello_ack && testing::packet_type(p) == "HelloACK"))
          ours.receive_packet(p.data(), p.size(), now);
    }
    now += 10;
  }
}

TEST(ZrtpBzrtpInteropTest, SameSasAndSrtpKeysAsLibbzrtpWithDh3k) {
  // Withholding one side's HelloACK decides who commits: an end commits once
  // its own Hello is acknowledged, and a peer's Commit stands for that.
  struct Case {
    const char* name;
    bool drop_our_hello_ack;
    bool drop_peer_hello_ack;
    int our_role;  // 0: either (both commit, the hvi decides)
  } cases[] = {
      {"we initiate", true, false, kInitiator},
      {"we respond", false, true, kResponder},
      {"both commit", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder folder;
    OwnedZrtpSessionImpl ours;
    testing::InstalledKeys keys;
    std::string error;
    ASSERT_TRUE(ours.prepare(folder.path() + "/ours.zid", 0x01020304, testing::recording_installer(keys), error))
        << error;
    PeerState state;
    BzrtpPeer peer(state);

    exchange(ours, peer, state, c.drop_our_hello_ack, c.drop_peer_hello_ack);
    const ZrtpStatus status = ours.status();
    ASSERT_EQ(status.state, kZrtpSecure) << status.error;
    ASSERT_TRUE(state.secure);
    EXPECT_EQ(state.errors, 0);
    if (c.our_role != 0) {
      EXPECT_EQ(ours.engine()->role(), c.our_role);
    }
    EXPECT_EQ(state.key_agreement, ZRTP_KEYAGREEMENT_DH3k);
    EXPECT_EQ(ours.engine()->key_agreement(), "DH3k");
    EXPECT_EQ(status.sas.size(), 4u);
    EXPECT_EQ(status.sas, state.sas);
    // Our sending material is the peer's receiving material, and back.
    std::vector<uint8_t> peer_send_material = state.self_key, peer_receive_material = state.peer_key;
    peer_send_material.insert(peer_send_material.end(), state.self_salt.begin(), state.self_salt.end());
    peer_receive_material.insert(peer_receive_material.end(), state.peer_salt.begin(), state.peer_salt.end());
    EXPECT_EQ(keys.local.size(), 30u);
    EXPECT_EQ(keys.local, peer_receive_material);
    EXPECT_EQ(keys.remote, peer_send_material);
    EXPECT_EQ(keys.suite, state.auth_tag == ZRTP_AUTHTAG_HS32 ? 1 : 0);
  }
}

TEST(ZrtpBzrtpInteropTest, SecondCallUsesRetainedSecretAndKeepsVerification) {
  testing::ScratchFolder folder;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder.path() + "/peer-cache.sqlite").c_str(), &db), SQLITE_OK);
  bzrtp_initCache_lock(db, nullptr);
  const std::string trust = folder.path() + "/ours.zid";
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    OwnedZrtpSessionImpl ours;
    testing::InstalledKeys keys;
    std::string error;
    ASSERT_TRUE(ours.prepare(trust, 0x01020304, testing::recording_installer(keys), error)) << error;
    PeerState state;
    BzrtpPeer peer(state, db);
    exchange(ours, peer, state);
    ASSERT_EQ(ours.status().state, kZrtpSecure) << ours.status().error;
    ASSERT_TRUE(state.secure);
    EXPECT_EQ(ours.status().sas, state.sas);
    EXPECT_FALSE(state.cache_mismatch);
    EXPECT_EQ(ours.engine()->used_retained_secret(), call == 1);
    // The verification made in the first call holds on both ends in the second.
    EXPECT_EQ(ours.status().sas_verified, call == 1);
    EXPECT_EQ(state.verified, call == 1);
    if (call == 0) {
      EXPECT_TRUE(ours.set_sas_verified(true));
      peer.sas_verified();
    }
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace quillon::media
