/*
 * Pins down the sealed blob format, the hex helpers, the reading of the relay configuration, the
 * download origin check and the account lock. The crypto tests seal and open in memory, and the
 * configuration tests feed small JSON replies through fromJson with one fixed set of relay
 * settings. Refusals are mostly compared by their exact message, so rewording an error text breaks
 * tests here.
 */
#include <gtest/gtest.h>

#include "ui/messaging/attachments/mmsg_config.h"
#include "ui/messaging/attachments/mmsg_crypto.h"

namespace quillon::ui {
namespace {

// The result is dereferenced unchecked, so the text must be valid hex of even length.
std::string unhexed(std::string_view text) { return *MmsgCrypto::unhex(text); }

TEST(MmsgCrypto, SealsWithTwentyEightBytesAndOpensAgain) {
  const std::string plain = "a picture, or near enough";
  const auto sealed = MmsgCrypto::encrypt(plain);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->blob.size(), plain.size() + 28);
  EXPECT_EQ(sealed->key.size(), 64u);
  EXPECT_EQ(sealed->key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(sealed->hash.rfind("sha256:", 0), 0u);
  EXPECT_NE(MmsgCrypto::encrypt(plain)->key, sealed->key);  // fresh per file
  const auto opened = MmsgCrypto::decrypt(sealed->blob, sealed->key, sealed->hash);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value(), plain);

  // Either case of key and hash reads the same.
  std::string upper_key = sealed->key, upper_hash = sealed->hash;
  for (auto* s : {&upper_key, &upper_hash}) {
    for (char& c : *s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Upper-casing also changed the seven characters of the prefix. They are put back so that only
  // the digits differ in case.
  upper_hash.replace(0, 7, "sha256:");
  EXPECT_TRUE(MmsgCrypto::decrypt(sealed->blob, upper_key, upper_hash).ok());

  std::string changed = sealed->blob;
  // Index 15 lies past the 12 nonce bytes, so this flips one bit in the fourth ciphertext byte and
  // the tag no longer fits.
  changed[15] ^= 0x01;
  EXPECT_FALSE(MmsgCrypto::decrypt(changed, sealed->key, sealed->hash).ok());
  // The key and blob are right here, so the tag passes and the failure comes from the hash
  // comparison alone.
  EXPECT_EQ(MmsgCrypto::decrypt(sealed->blob, sealed->key, "sha256:" + std::string(64, '0')).error().message,
            "Attachment checksum verification failed");
  // 27 bytes is one less than a nonce and a tag need, even with no ciphertext between them.
  EXPECT_EQ(MmsgCrypto::decrypt(sealed->blob.substr(0, 27), sealed->key, "").error().message,
            "Invalid encrypted attachment");
  EXPECT_EQ(MmsgCrypto::decrypt(sealed->blob, sealed->key.substr(1), "").error().message,
            "Invalid encrypted attachment");
  // This key has the right length of 64, so it passes the length check and is refused by unhex for
  // its last character.
  EXPECT_EQ(MmsgCrypto::decrypt(sealed->blob, std::string(63, 'a') + "g", "").error().message,
            "Invalid encrypted attachment");
  // An empty file is valid: its blob is just the 12-byte nonce and the 16-byte tag.
  const auto empty = MmsgCrypto::encrypt("");
  EXPECT_EQ(empty->blob.size(), 28u);
  EXPECT_EQ(MmsgCrypto::decrypt(empty->blob, empty->key, empty->hash).value(), "");
}

TEST(MmsgCrypto, OpensThePublishedGcmVectors) {
  // The published GCM test cases 13 and 14: zero key and nonce.
  const std::string key(64, '0');
  const std::string nonce = unhexed("000000000000000000000000");
  // With no ciphertext, the 16 bytes after the nonce are all tag. The empty hash turns the
  // checksum step off, so only the cipher is tested.
  EXPECT_EQ(MmsgCrypto::decrypt(nonce + unhexed("530f8afbc74536b9a963b4f1c4cb738b"), key, "").value(), "");
  const auto opened = MmsgCrypto::decrypt(
      nonce + unhexed("cea7403d4d606b6e074ec5d3baf39d18") + unhexed("d0d1c8a799996bf0265b98b5d48ab919"), key, "");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value(), std::string(16, '\0'));
}

TEST(MmsgCrypto, HexBothWays) {
  // The length is passed explicitly because the literal starts with a zero byte, which would
  // otherwise end the string at once.
  EXPECT_EQ(MmsgCrypto::hex(std::string("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(MmsgCrypto::unhex("00FF10"), std::string("\x00\xff\x10", 3));
  EXPECT_FALSE(MmsgCrypto::unhex("0"));
  EXPECT_FALSE(MmsgCrypto::unhex("zz"));
}

// The shared relay and the storage have different hosts, so a result shows which of the two it
// came from.
const RelaySettings kSettings{"https://relay.example", "https://blobs.example", "k"};

nlohmann::json reply(nlohmann::json private_host = nullptr) {
  nlohmann::json r = {{"profileId", 4}, {"sender", "alice"}, {"domain", "sip.example"}};
  // A null host leaves the key out altogether, so the null row of the table below tests a reply
  // without privateHost.
  if (!private_host.is_null()) r["privateHost"] = private_host;
  return r;
}

TEST(MmsgConfig, PrivateHostGivesTheUploadUri) {
  struct Case {
    nlohmann::json host;
    const char* upload;  // "" when refused
  } const kCases[] = {
      {nullptr, "https://relay.example/api/upload"},
      {"  ", "https://relay.example/api/upload"},
      {"own.example", "https://own.example/api/upload"},
      {"https://own.example/", "https://own.example/api/upload"},
      {"own.example:8443", "https://own.example:8443/api/upload"},
      {"own.example/path", ""},
      {"own.example?q=1", ""},
      {"user@own.example", ""},
      {"http://own.example", ""},
      {"own.example#top", ""},
  };
  // A missing or blank host falls back to the shared relay. A port is kept and a lone trailing
  // slash dropped, while a path, query, user name, fragment or plain http is refused.
  for (const auto& c : kCases) {
    const auto config = MmsgConfig::fromJson(reply(c.host), kSettings);
    if (*c.upload) {
      ASSERT_TRUE(config.ok()) << c.host;
      EXPECT_EQ(config.value().upload_uri, c.upload) << c.host;
    } else {
      ASSERT_FALSE(config.ok()) << c.host;
      EXPECT_EQ(config.error().message, "Invalid private messaging server") << c.host;
    }
  }
  EXPECT_EQ(MmsgConfig::fromJson(reply(), kSettings).value().scope,
            R"([4,"alice","sip.example","https://relay.example"])");
  // The profile id must be a number, not its text, and the sender may not be missing.
  EXPECT_FALSE(MmsgConfig::fromJson({{"profileId", "4"}, {"sender", "a"}, {"domain", "d"}}, kSettings).ok());
  EXPECT_FALSE(MmsgConfig::fromJson({{"profileId", 4}, {"domain", "d"}}, kSettings).ok());
}

TEST(MmsgConfig, DownloadsOnlyFromTheRelaysOrigins) {
  // The account has a relay of its own, yet downloads from the shared relay are still allowed
  // beside it.
  const MmsgConfig own = MmsgConfig::fromJson(reply("own.example"), kSettings).value();
  struct Case {
    const char* url;
    bool allowed;
  } const kCases[] = {
      {"https://own.example/o/1?sig=2", true}, {"https://relay.example/o/1", true},
      {"https://blobs.example/o/1", true},      {"https://blobs.example:8443/o/1", false},
      {"http://blobs.example/o/1", false},      {"https://user@blobs.example/o/1", false},
      {"https://blobs.example/o/1#x", false},   {"https://evil.example/o/1", false},
  };
  // The port is part of the origin, so the storage host on 8443 is refused although the same host
  // without a port passes.
  for (const auto& c : kCases) {
    const auto error = check_download_uri(c.url, own, kSettings);
    EXPECT_EQ(!error, c.allowed) << c.url;
    if (error) EXPECT_EQ(error->message, "Unrecognised attachment download server");
  }
}

TEST(MmsgConfig, AChangedAccountStopsTheConversation) {
  MmsgScopeLock lock;
  EXPECT_TRUE(lock.check(MmsgConfig::fromJson(reply(), kSettings)).ok());
  // An equal scope passes again, so the lock refuses a change and not a repeat.
  EXPECT_TRUE(lock.check(MmsgConfig::fromJson(reply(), kSettings)).ok());
  // The first reply changes only the origin and the second only the profile id, from 4 to 5.
  // Either is enough to alter the scope.
  for (const auto& changed : {reply("own.example"), nlohmann::json{{"profileId", 5}, {"sender", "alice"}, {"domain", "sip.example"}}}) {
    const auto config = lock.check(MmsgConfig::fromJson(changed, kSettings));
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().message, kMessagingAccountChanged);
    // The conversation shows argument errors by their own sentence.
    EXPECT_EQ(config.error().kind, AppError::Kind::kArgument);
  }
}

}  // namespace
}  // namespace quillon::ui
