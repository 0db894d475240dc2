#include "engines/media/zrtp/owned_zrtp_session_impl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "engines/media/zrtp/zrtp_messages.h"
#include "engines/media/zrtp/zrtp_test_support.h"

namespace quillon::media {
namespace {

using testing::InstalledKeys;
using testing::ScratchFolder;

struct Pair {
  explicit Pair(const std::string& folder, ZrtpConfiguration b_config = owned_zrtp_configuration())
      : b(std::move(b_config)) {
    std::string error;
    EXPECT_TRUE(a.prepare(folder + "/zrtp/a.zid", 0x11111111, testing::recording_installer(keys_a), error)) << error;
    EXPECT_TRUE(b.prepare(folder + "/zrtp/b.zid", 0x22222222, testing::recording_installer(keys_b), error)) << error;
  }
  void run(const testing::PacketFilter& filter = nullptr, uint64_t limit_ms = 10000) {
    testing::run_exchange(a, b, now, limit_ms, filter);
  }
  OwnedZrtpSessionImpl a;
  OwnedZrtpSessionImpl b;
  InstalledKeys keys_a, keys_b;
  uint64_t now = 1000;
};

ZrtpConfiguration only_dh3k() {
  ZrtpConfiguration c = owned_zrtp_configuration();
  c.key_agreements = {"DH3k"};
  return c;
}

TEST(OwnedZrtpSessionTest, ReachesSecureWithSameSasAndMirroredKeys) {
  struct Case {
    const char* name;
    ZrtpConfiguration peer;
    const char* key_agreement;
  } cases[] = {
      {"both offer EC25 first", owned_zrtp_configuration(), "EC25"},
      {"peer offers only DH3k", only_dh3k(), "DH3k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    Pair pair(folder.path(), c.peer);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    pair.run();
    const std::string printed = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
    const ZrtpStatus a = pair.a.status(), b = pair.b.status();
    ASSERT_EQ(a.state, kZrtpSecure) << a.error;
    ASSERT_EQ(b.state, kZrtpSecure) << b.error;
    EXPECT_EQ(a.sas.size(), 4u);
    EXPECT_EQ(a.sas, b.sas);
    EXPECT_EQ(a.cipher, b.cipher);
    EXPECT_EQ(pair.a.engine()->key_agreement(), c.key_agreement);
    EXPECT_EQ(pair.b.engine()->key_agreement(), c.key_agreement);
    EXPECT_NE(pair.a.engine()->role(), pair.b.engine()->role());
    // Each direction is installed once, with the whole material each time.
    EXPECT_EQ(pair.keys_a.calls, 2);
    EXPECT_EQ(pair.keys_b.calls, 2);
    EXPECT_EQ(pair.keys_a.suite, 0);  // AES-128 with the 80-bit tag preferred by both
    EXPECT_EQ(pair.keys_a.local.size(), 16u + 14u);
    EXPECT_EQ(pair.keys_a.local, pair.keys_b.remote);
    EXPECT_EQ(pair.keys_a.remote, pair.keys_b.local);
    EXPECT_NE(pair.keys_a.local, pair.keys_a.remote);
    EXPECT_TRUE(pair.a.receive_keys_ready());
    EXPECT_FALSE(a.sas_verified);
    // Nothing of the exchange, key material least of all, is printed.
    EXPECT_EQ(printed, "");
  }
}

TEST(OwnedZrtpSessionTest, TrustCacheKeepsVerificationAndSecondCallUsesRs1) {
  ScratchFolder folder;
  {
    Pair first(folder.path());
    first.run();
    ASSERT_EQ(first.a.status().state, kZrtpSecure);
    EXPECT_FALSE(first.a.engine()->used_retained_secret());
    EXPECT_FALSE(first.a.set_sas_verified(false) && first.a.status().sas_verified);
    EXPECT_TRUE(first.a.set_sas_verified(true));
    EXPECT_TRUE(first.b.set_sas_verified(true));
    EXPECT_TRUE(first.a.status().sas_verified);
  }
  // The peer's record in a's file: verified, RS1 valid.
  std::ifstream in(folder.path() + "/zrtp/a.zid", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 256u);
  EXPECT_EQ(file[128 + 1], 0x01 | 0x02 | 0x04);

  Pair second(folder.path());
  second.run();
  ASSERT_EQ(second.a.status().state, kZrtpSecure);
  EXPECT_TRUE(second.a.engine()->used_retained_secret());
  EXPECT_TRUE(second.b.engine()->used_retained_secret());
  EXPECT_TRUE(second.a.status().sas_verified);
  EXPECT_TRUE(second.b.status().sas_verified);
}

TEST(OwnedZrtpSessionTest, SasMarkThatCannotBeSavedReachesTheCallerAndChangesNothing) {
  ScratchFolder folder;
  Pair pair(folder.path());
  pair.run();
  ASSERT_EQ(pair.a.status().state, kZrtpSecure);
  // With the folder gone the trust file cannot be replaced.
  const std::string zrtp = folder.path() + "/zrtp";
  ASSERT_EQ(std::rename(zrtp.c_str(), (zrtp + "-away").c_str()), 0);
  try {
    pair.a.set_sas_verified(true);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not save ZRTP trust verification");
  }
  EXPECT_FALSE(pair.a.status().sas_verified);
  EXPECT_FALSE(pair.a.engine()->is_sas_verified());
  ASSERT_EQ(std::rename((zrtp + "-away").c_str(), zrtp.c_str()), 0);
  EXPECT_TRUE(pair.a.set_sas_verified(true));
  std::ifstream in(zrtp + "/a.zid", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 256u);
  EXPECT_EQ(file[128 + 1] & 0x02, 0x02);
}

TEST(OwnedZrtpSessionTest, RetainedSecretMismatchClearsVerification) {
  ScratchFolder folder;
  {
    Pair first(folder.path());
    first.run();
    ASSERT_EQ(first.a.status().state, kZrtpSecure);
    ASSERT_TRUE(first.a.set_sas_verified(true));
    ASSERT_TRUE(first.b.set_sas_verified(true));
  }
  // b forgets: its record of a gets other secrets (as if b's cache were replaced).
  {
    std::fstream f(folder.path() + "/zrtp/b.zid", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(128 + 24);
    const std::vector<char> other(32, 0x5A);
    f.write(other.data(), other.size());
    f.seekp(128 + 64);
    f.write(other.data(), other.size());
  }
  Pair second(folder.path());
  second.run();
  // A warning only: the call still goes secure, but the SAS must be compared again.
  ASSERT_EQ(second.a.status().state, kZrtpSecure);
  EXPECT_FALSE(second.a.engine()->used_retained_secret());
  EXPECT_FALSE(second.a.status().sas_verified);
  EXPECT_FALSE(second.b.status().sas_verified);
  std::ifstream in(folder.path() + "/zrtp/a.zid", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 256u);
  EXPECT_EQ(file[128 + 1] & 0x02, 0);
}

TEST(OwnedZrtpSessionTest, PeerThatMissedTheLastUpdateStillMatchesThroughRs2) {
  ScratchFolder folder;
  const std::string b_file = folder.path() + "/zrtp/b.zid";
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  {
    Pair first(folder.path());
    first.run();
    ASSERT_EQ(first.a.status().state, kZrtpSecure);
    ASSERT_TRUE(first.a.set_sas_verified(true));
    ASSERT_TRUE(first.b.set_sas_verified(true));
  }
  const std::vector<char> b_before = read(b_file);
  {
    Pair second(folder.path());
    second.run();
    ASSERT_EQ(second.a.status().state, kZrtpSecure);
  }
  // b lost the second call's update (say it crashed before saving): its rs1
  // is a's rs2 now.
  {
    std::ofstream out(b_file, std::ios::binary | std::ios::trunc);
    out.write(b_before.data(), static_cast<std::streamsize>(b_before.size()));
  }
  Pair third(folder.path());
  third.run();
  ASSERT_EQ(third.a.status().state, kZrtpSecure);
  EXPECT_TRUE(third.a.engine()->used_retained_secret());
  EXPECT_TRUE(third.b.engine()->used_retained_secret());
  EXPECT_TRUE(third.a.status().sas_verified);
  EXPECT_TRUE(third.b.status().sas_verified);
}

TEST(OwnedZrtpSessionTest, TamperedPacketEndsTheExchange) {
  struct Case {
    const char* type;
    size_t offset;  // byte of the packet to flip, from the end when negative
    bool from_end;
    const char* error;
  } cases[] = {
      {"Hello   ", 12, true, "ZRTP negotiation failed (1)"},  // the Hello's MAC
      {"Commit  ", 12 + 12, false, "ZRTP negotiation failed (1)"},  // H2 does not hash to H3
      {"DHPart1 ", 12 + 12, false, "ZRTP negotiation failed (1)"},  // H1 does not hash to H3
      {"DHPart2 ", 12 + 12, false, "ZRTP negotiation failed (2)"},  // H1 does not hash to H2
      {"DHPart1 ", 12 + 84 + 5, false, "ZRTP negotiation failed (97)"},  // a point off the curve
      {"DHPart2 ", 12 + 84 + 5, false, "ZRTP negotiation failed (98)"},  // no longer the Commit's hvi
      {"Confirm1", 12 + 12 + 8 + 16 + 3, false, "ZRTP negotiation failed (112)"},  // Confirm MAC
      {"Confirm2", 12 + 12 + 8 + 16 + 3, false, "ZRTP negotiation failed (112)"},
      {"Confirm1", 12 + 12 + 2, false, "ZRTP negotiation failed (112)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " byte " + std::to_string(c.offset));
    ScratchFolder folder;
    Pair pair(folder.path());
    pair.run(
        [&](std::vector<uint8_t>& p, bool) {
          if (testing::packet_type(p) == c.type) {
            p[c.from_end ? p.size() - c.offset : c.offset] ^= 0x01;
            testing::refresh_crc(p);
          }
          return true;
        },
        3000);
    const ZrtpStatus a = pair.a.status(), b = pair.b.status();
    EXPECT_NE(a.state, kZrtpSecure);
    EXPECT_NE(b.state, kZrtpSecure);
    EXPECT_TRUE(a.error == c.error || b.error == c.error) << a.error << " / " << b.error;
    EXPECT_TRUE(a.sas.empty() && b.sas.empty());
  }
}

TEST(OwnedZrtpSessionTest, LostPacketsAreSentAgain) {
  // The first copy of every message type is lost, in both directions.
  ScratchFolder folder;
  Pair pair(folder.path());
  std::set<std::string> seen;
  pair.run([&](std::vector<uint8_t>& p, bool from_a) {
    return !seen.insert(testing::packet_type(p) + (from_a ? "a" : "b")).second;
  });
  EXPECT_EQ(pair.a.status().state, kZrtpSecure) << pair.a.status().error;
  EXPECT_EQ(pair.b.status().state, kZrtpSecure) << pair.b.status().error;
  EXPECT_EQ(pair.a.status().sas, pair.b.status().sas);
}

TEST(OwnedZrtpSessionTest, AuthenticatedMediaStandsForALostConf2Ack) {
  ScratchFolder folder;
  Pair pair(folder.path());
  pair.run([](std::vector<uint8_t>& p, bool) { return testing::packet_type(p) != kTypeConf2Ack; }, 100);
  OwnedZrtpSessionImpl& initiator = pair.a.engine()->role() == kInitiator ? pair.a : pair.b;
  OwnedZrtpSessionImpl& responder = &initiator == &pair.a ? pair.b : pair.a;
  ASSERT_EQ(responder.status().state, kZrtpSecure);
  ASSERT_EQ(initiator.status().state, kZrtpNegotiating);
  EXPECT_TRUE(initiator.receive_keys_ready());
  initiator.confirm_secure_media();
  EXPECT_EQ(initiator.status().state, kZrtpSecure);
  EXPECT_EQ(initiator.status().sas, responder.status().sas);
}

TEST(OwnedZrtpSessionTest, InitiatorsShortTagGivesSuite1) {
  // b offers only the 32-bit tag and is made the initiator: a never sees
  // b's HelloACK, so only b commits.
  ScratchFolder folder;
  ZrtpConfiguration short_tag = owned_zrtp_configuration();
  short_tag.auth_tags = {"HS32"};
  Pair pair(folder.path(), short_tag);
  pair.run([](std::vector<uint8_t>& p, bool from_a) { return from_a || testing::packet_type(p) != kTypeHelloAck; });
  ASSERT_EQ(pair.a.status().state, kZrtpSecure) << pair.a.status().error;
  EXPECT_EQ(pair.b.engine()->role(), kInitiator);
  EXPECT_EQ(pair.a.engine()->auth_tag(), "HS32");
  EXPECT_EQ(pair.keys_a.suite, 1);
  EXPECT_EQ(pair.keys_b.suite, 1);
  EXPECT_EQ(pair.keys_a.local, pair.keys_b.remote);
}

TEST(OwnedZrtpSessionTest, DamagedChecksumNeverReachesTheEngine) {
  ScratchFolder folder;
  Pair pair(folder.path());
  pair.run(
      [](std::vector<uint8_t>& p, bool from_a) {
        if (from_a) p[p.size() - 1] ^= 0x80;
        return true;
      },
      500);
  EXPECT_EQ(pair.a.status().state, kZrtpNegotiating);
  EXPECT_EQ(pair.b.status().state, kZrtpNegotiating);
  EXPECT_FALSE(pair.b.peer_hello_seen());
}

// A Hello as an unknown peer would send it, with our own hash chain.
struct HandMadePeer {
  SecretBytes h0{32}, h1{32}, h2{32}, h3{32};
  HandMadePeer() {
    zrtp_random_fill(h0.data(), 32);
    sha256({{h0.data(), 32}}, h1.data());
    sha256({{h1.data(), 32}}, h2.data());
    sha256({{h2.data(), 32}}, h3.data());
  }
  std::vector<uint8_t> hello(const ZrtpHello& base) const {
    ZrtpHello hello = base;
    std::memcpy(hello.h3.data(), h3.data(), 32);
    hello.client_id = "hand made";
    for (int i = 0; i < 12; ++i) hello.zid[i] = static_cast<uint8_t>(0xA0 + i);
    auto message = build_hello(hello, h2.data(), 32);
    return frame_zrtp_packet(7, 0x33333333, message.data(), message.size());
  }
  std::vector<uint8_t> commit(const char* key_agreement, const char* hash = "S256", const char* cipher = "AES1",
                              const char* auth_tag = "HS32", const char* sas = "B32") const {
    ZrtpCommit commit;
    std::memcpy(commit.h2.data(), h2.data(), 32);
    for (int i = 0; i < 12; ++i) commit.zid[i] = static_cast<uint8_t>(0xA0 + i);
    commit.hash = zrtp_algorithm(hash);
    commit.cipher = zrtp_algorithm(cipher);
    commit.auth_tag = zrtp_algorithm(auth_tag);
    commit.key_agreement = zrtp_algorithm(key_agreement);
    commit.sas = zrtp_algorithm(sas);
    commit.hvi.fill(0xFF);
    auto message = build_commit(commit, h1.data(), 32);
    return frame_zrtp_packet(9, 0x33333333, message.data(), message.size());
  }
};

std::vector<ZrtpAlgorithm> algorithms(std::initializer_list<const char*> codes) {
  std::vector<ZrtpAlgorithm> out;
  for (const char* code : codes) out.push_back(zrtp_algorithm(code));
  return out;
}

TEST(OwnedZrtpSessionTest, HelloWithUnsupportedAlgorithmsFallsBackToMandatoryOnes) {
  struct Case {
    const char* name;
    std::vector<ZrtpAlgorithm> hashes, ciphers, auth, key_agreements, sas;
    const char* expect_hash;
    const char* expect_key_agreement;
  } cases[] = {
      {"nothing in common", algorithms({"S384"}), algorithms({"2FS1"}), algorithms({"SK32"}),
       algorithms({"EC52"}), algorithms({"B256"}), "S256", "DH3k"},
      {"empty lists", {}, {}, {}, {}, {}, "S256", "DH3k"},
      {"peer prefers DH3k: the faster first choice wins", algorithms({"S256"}), algorithms({"AES1"}),
       algorithms({"HS32"}), algorithms({"DH3k", "EC25"}), algorithms({"B32 "}), "S256", "EC25"},
      {"peer only has EC38", algorithms({"S384", "S256"}), algorithms({"AES3"}), algorithms({"HS80"}),
       algorithms({"EC38"}), algorithms({"B32 "}), "S256", "DH3k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    OwnedZrtpSessionImpl session;
    InstalledKeys keys;
    std::string error;
    ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
    HandMadePeer peer;
    ZrtpHello hello;
    hello.hashes = c.hashes;
    hello.ciphers = c.ciphers;
    hello.auth_tags = c.auth;
    hello.key_agreements = c.key_agreements;
    hello.sas_types = c.sas;
    auto packet = peer.hello(hello);
    ASSERT_TRUE(validate_zrtp_packet(packet.data(), packet.size()));
    session.receive_packet(packet.data(), packet.size(), 100);
    auto ack_message = build_simple(kTypeHelloAck);
    auto ack = frame_zrtp_packet(8, 0x33333333, ack_message.data(), ack_message.size());
    session.receive_packet(ack.data(), ack.size(), 110);
    ZrtpCommit commit;
    bool found = false;
    for (auto& p : session.take_outgoing_packets()) {
      if (testing::packet_type(p) == kTypeCommit) found = parse_commit(p.data() + 12, p.size() - 16, commit);
    }
    ASSERT_TRUE(found) << session.status().error;
    EXPECT_EQ(to_string(commit.hash), c.expect_hash);
    EXPECT_EQ(to_string(commit.cipher), "AES1");
    EXPECT_EQ(to_string(commit.auth_tag), "HS80");
    EXPECT_EQ(to_string(commit.key_agreement), c.expect_key_agreement);
    EXPECT_EQ(to_string(commit.sas), "B32 ");
  }
}

TEST(OwnedZrtpSessionTest, SdpHelloHashBindsThePeersHello) {
  ScratchFolder folder;
  {
    Pair pair(folder.path());
    std::string error;
    std::vector<std::string> hashes = pair.b.local_hello_hashes();
    ASSERT_EQ(hashes.size(), 1u);
    ASSERT_EQ(hashes[0].size(), 69u);
    EXPECT_EQ(hashes[0].substr(0, 5), "1.10 ");
    // Upper case in SDP still matches, and duplicates fold.
    std::string upper = hashes[0];
    for (size_t i = 5; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    ASSERT_TRUE(pair.a.set_peer_hello_hashes({upper, hashes[0]}, error)) << error;
    pair.run();
    EXPECT_EQ(pair.a.status().state, kZrtpSecure);
    // Same values in another order are fine once started; others are refused.
    EXPECT_TRUE(pair.a.set_peer_hello_hashes({hashes[0], upper}, error));
    std::string other = hashes[0];
    other[10] = other[10] == '0' ? '1' : '0';
    EXPECT_FALSE(pair.a.set_peer_hello_hashes({other}, error));
    EXPECT_EQ(error, "ZRTP Hello hash changed during an established call");
    EXPECT_EQ(pair.a.status().state, kZrtpSecure);
  }
  {
    Pair pair(folder.path());
    std::string error;
    std::string wrong = pair.b.local_hello_hashes()[0];
    wrong[68] = wrong[68] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(pair.a.set_peer_hello_hashes({wrong}, error));
    pair.run(nullptr, 1000);
    EXPECT_EQ(pair.a.status().state, kZrtpFailed);
    EXPECT_EQ(pair.a.status().error, "ZRTP Hello hash does not match SDP");
    EXPECT_FALSE(pair.a.set_peer_hello_hashes({"1.10 abc"}, error));
    EXPECT_EQ(error, "Invalid ZRTP Hello hash in SDP");
  }
}

TEST(OwnedZrtpSessionTest, PreparationAndStateRules) {
  ScratchFolder folder;
  OwnedZrtpSessionImpl session;
  InstalledKeys keys;
  std::string error;
  EXPECT_TRUE(session.local_hello_hashes().empty());
  EXPECT_FALSE(session.prepare(folder.path() + "/x.zid", 1, nullptr, error));
  EXPECT_EQ(error, "ZRTP is already prepared or has no key installer");
  ASSERT_TRUE(session.prepare(folder.path() + "/x.zid", 1, testing::recording_installer(keys), error));
  EXPECT_FALSE(session.prepare(folder.path() + "/x.zid", 1, testing::recording_installer(keys), error));
  EXPECT_EQ(error, "ZRTP is already prepared or has no key installer");
  EXPECT_EQ(session.status().state, kZrtpIdle);
  session.start(0);
  EXPECT_EQ(session.status().state, kZrtpNegotiating);
  EXPECT_FALSE(session.set_sas_verified(true));
  auto packets = session.take_outgoing_packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(testing::packet_type(packets[0]), kTypeHello);
  EXPECT_TRUE(OwnedZrtpSession::is_zrtp_packet(packets[0].data(), packets[0].size()));
  EXPECT_EQ(packets[0][8], 0x00);
  EXPECT_EQ(packets[0][11], 0x01);
  EXPECT_TRUE(session.take_outgoing_packets().empty());

  OwnedZrtpSessionImpl broken;
  EXPECT_FALSE(broken.prepare("", 1, testing::recording_installer(keys), error));
  EXPECT_EQ(error, "ZRTP trust storage is unavailable");
  EXPECT_EQ(broken.status().state, kZrtpFailed);
}

TEST(OwnedZrtpSessionTest, SilentPeerEndsAsNoZrtpAndAHalfPeerTimesOut) {
  ScratchFolder folder;
  InstalledKeys keys;
  std::string error;
  {
    // Nobody answers: after the Hello retries the peer has no ZRTP (state 3).
    OwnedZrtpSessionImpl session;
    ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
    session.start(0);
    size_t sent = 0;
    for (uint64_t now = 0; now <= 10000; now += 10) {
      session.poll(now);
      sent += session.take_outgoing_packets().size();
    }
    EXPECT_EQ(session.status().state, kZrtpFailedPeer);
    EXPECT_EQ(sent, 21u);  // the Hello and 20 retransmissions
  }
  {
    // The SDP announced ZRTP, so silence is a failure; 30 s bound the wait.
    OwnedZrtpSessionImpl session;
    ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
    OwnedZrtpSessionImpl peer;
    ASSERT_TRUE(session.set_peer_hello_hashes(
        {"1.10 " + std::string(64, 'a')}, error));
    session.start(0);
    for (uint64_t now = 0; now <= 10000; now += 10) session.poll(now);
    EXPECT_EQ(session.status().state, kZrtpFailed);
    EXPECT_EQ(session.status().error, "ZRTP peer did not complete negotiation");
  }
  {
    // A peer that commits and then goes quiet: we wait as responder, without
    // retransmissions of our own, until the limit.
    OwnedZrtpSessionImpl session;
    ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
    HandMadePeer peer;
    ZrtpHello hello;
    auto packet = peer.hello(hello);
    session.start(0);
    session.receive_packet(packet.data(), packet.size(), 5);
    auto commit = peer.commit("DH3k");
    session.receive_packet(commit.data(), commit.size(), 6);
    bool dh_part1 = false;
    for (auto& p : session.take_outgoing_packets()) dh_part1 = dh_part1 || testing::packet_type(p) == kTypeDhPart1;
    EXPECT_TRUE(dh_part1);
    uint64_t now = 0;
    for (; now < 29990; now += 10) session.poll(now);
    EXPECT_EQ(session.status().state, kZrtpNegotiating);
    session.poll(30000);
    EXPECT_EQ(session.status().state, kZrtpFailed);
    EXPECT_EQ(session.status().error, "ZRTP negotiation timed out");
    EXPECT_TRUE(session.take_outgoing_packets().empty());
  }
}

TEST(OwnedZrtpSessionTest, PacketChecks) {
  ScratchFolder folder;
  OwnedZrtpSessionImpl session;
  InstalledKeys keys;
  std::string error;
  ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
  session.start(0);
  auto hello = session.take_outgoing_packets().at(0);
  EXPECT_TRUE(validate_zrtp_packet(hello.data(), hello.size()));

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    bool zrtp;
    bool valid;
  } cases[] = {
      {"11 bytes", [](std::vector<uint8_t>& p) { p.resize(11); }, false, false},
      {"no magic cookie", [](std::vector<uint8_t>& p) { p[5] = 'X'; }, false, false},
      {"2052 bytes", [](std::vector<uint8_t>& p) {
         p.resize(2052);
         p[14] = (2036 / 4) >> 8;
         p[15] = (2036 / 4) & 0xFF;
         testing::refresh_crc(p);
       }, true, false},
      {"wrong checksum", [](std::vector<uint8_t>& p) { p.back() ^= 1; }, true, false},
      {"counts do not fit the length", [](std::vector<uint8_t>& p) {
         p[91] = static_cast<uint8_t>(p[91] + 0x10);
         testing::refresh_crc(p);
       }, true, false},
      {"GoClear refused", [](std::vector<uint8_t>& p) {
         std::memcpy(p.data() + 16, "GoClear ", 8);
         testing::refresh_crc(p);
       }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = hello;
    c.change(p);
    EXPECT_EQ(OwnedZrtpSession::is_zrtp_packet(p.data(), p.size()), c.zrtp);
    EXPECT_EQ(validate_zrtp_packet(p.data(), p.size()), c.valid);
  }
}

TEST(OwnedZrtpSessionTest, OutgoingQueueHoldsAtMost32Packets) {
  ScratchFolder folder;
  OwnedZrtpSessionImpl session;
  InstalledKeys keys;
  std::string error;
  ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
  HandMadePeer peer;
  auto hello = peer.hello(ZrtpHello());
  // Every repeated Hello is answered with a HelloACK.
  for (int i = 0; i < 40; ++i) session.receive_packet(hello.data(), hello.size(), 10);
  EXPECT_EQ(session.take_outgoing_packets().size(), 32u);
  session.receive_packet(hello.data(), hello.size(), 20);
  EXPECT_EQ(session.take_outgoing_packets().size(), 1u);
}

TEST(OwnedZrtpSessionTest, CommitWithAlgorithmsWeCannotRunIsRefused) {
  struct Case {
    const char* key_agreement;
    const char* hash;
    const char* cipher;
    const char* auth_tag;
    const char* sas;
    const char* error;
  } cases[] = {
      {"DH3k", "S384", "AES1", "HS32", "B32", "ZRTP negotiation failed (81)"},
      {"DH3k", "S256", "AES3", "HS32", "B32", "ZRTP negotiation failed (82)"},
      {"EC38", "S256", "AES1", "HS32", "B32", "ZRTP negotiation failed (83)"},  // not offered
      {"DH3k", "S256", "AES1", "SK32", "B32", "ZRTP negotiation failed (84)"},
      {"DH3k", "S256", "AES1", "HS32", "B256", "ZRTP negotiation failed (85)"},
      {"DH3k", "S256", "AES1", "HS80", "B32", ""},  // mandatory: accepted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ScratchFolder folder;
    OwnedZrtpSessionImpl session;
    InstalledKeys keys;
    std::string error;
    ASSERT_TRUE(session.prepare(folder.path() + "/a.zid", 1, testing::recording_installer(keys), error));
    HandMadePeer peer;
    auto hello = peer.hello(ZrtpHello());
    session.receive_packet(hello.data(), hello.size(), 10);
    auto commit = peer.commit(c.key_agreement, c.hash, c.cipher, c.auth_tag, c.sas);
    session.receive_packet(commit.data(), commit.size(), 20);
    EXPECT_EQ(session.status().error, c.error);
    EXPECT_EQ(session.status().state, c.error[0] ? kZrtpFailed : kZrtpNegotiating);
  }
}

}  // namespace
}  // namespace quillon::media
