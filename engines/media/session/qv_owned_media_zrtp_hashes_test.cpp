// How the peer's zrtp-hash lines reach the transport's ZRTP session, with a
// ZRTP session of the test's own behind the factory.

#include <gtest/gtest.h>

#include "engines/media/session/qv_owned_media.h"
#include "engines/media/session/session_test_support.h"
#include "engines/media/transport/owned_zrtp_session.h"
#include "engines/media/zrtp/owned_zrtp_session_impl.h"

namespace quillon::media::testing {
namespace {

// The list is static because the test has no handle on the RecordingZrtp that the factory makes;
// every object writes here, and entries stay for the life of the program.
std::vector<std::vector<std::string>>& seen() {
  static std::vector<std::vector<std::string>> s;
  return s;
}

class RecordingZrtp final : public OwnedZrtpSession {
 public:
  bool prepare(const std::string&, uint32_t, ZrtpKeyInstaller, std::string&) override { return true; }
  void start(uint64_t) override {}
  void poll(uint64_t) override {}
  void receive_packet(const uint8_t*, size_t, uint64_t) override {}
  std::vector<std::vector<uint8_t>> take_outgoing_packets() override { return {}; }
  ZrtpStatus status() const override { return {}; }
  bool receive_keys_ready() const override { return false; }
  void confirm_secure_media() override {}
  bool set_peer_hello_hashes(const std::vector<std::string>& hashes, std::string& error) override {
    seen().push_back(hashes);
    // The call is recorded before this check, so a refused list still counts in seen(). Only the
    // first entry decides.
    if (!hashes.empty() && hashes[0] == "refuse") {
      error = "ZRTP Hello hash does not match SDP";
      return false;
    }
    return true;
  }
  std::vector<std::string> local_hello_hashes() const override { return {"1.10 aa", "1.10 bb"}; }
  bool set_sas_verified(bool) override { return false; }
};

TEST(MediaSessionZrtpHashes, LinesBecomeTheListTheTransportGets) {
  {
    // The first reservation installs the real factory; ours replaces it.
    const qv_owned_media_reserve_config r = reserve_record(7401);
    qv_owned_media_session* s = nullptr;
    uint16_t rtp = 0, rtcp = 0;
    ASSERT_EQ(qv_owned_media_session_reserve(&r, &s, &rtp, &rtcp), 0);
    qv_owned_media_session_destroy(s);
  }
  set_owned_zrtp_session_factory([] { return std::make_unique<RecordingZrtp>(); });
  const qv_owned_media_reserve_config r = reserve_record(7402);
  qv_owned_media_session* s = nullptr;
  uint16_t rtp = 0, rtcp = 0;
  ASSERT_EQ(qv_owned_media_session_reserve(&r, &s, &rtp, &rtcp), 0);
  char hashes[160], error[16];
  ASSERT_EQ(qv_owned_media_session_prepare_zrtp(s, "/unused", hashes, sizeof(hashes), error, sizeof(error)), 0);
  // Each local hash is written with its own newline, the last one included.
  EXPECT_STREQ(hashes, "1.10 aa\n1.10 bb\n");
  char small[160];
  // A blank line stays in the list as an empty string, while the final newline opens no further
  // entry: three entries come out, not four.
  EXPECT_EQ(qv_owned_media_session_set_zrtp_hashes(s, "A\n\nB\n", error, sizeof(error)), 0);
  // Empty text still reaches the session, as an empty list.
  EXPECT_EQ(qv_owned_media_session_set_zrtp_hashes(s, "", error, sizeof(error)), 0);
  // The last line needs no newline to count.
  EXPECT_EQ(qv_owned_media_session_set_zrtp_hashes(s, "C", error, sizeof(error)), 0);
  EXPECT_EQ(qv_owned_media_session_set_zrtp_hashes(s, "refuse\n", error, sizeof(error)), -604);
  // Fifteen characters and the terminating zero fill the 16 bytes of error.
  EXPECT_STREQ(error, "ZRTP Hello hash");  // cut to the buffer
  EXPECT_EQ(qv_owned_media_session_set_zrtp_hashes(s, nullptr, small, sizeof(small)), -600);
  EXPECT_EQ(qv_owned_media_session_set_zrtp_hashes(nullptr, "A", small, sizeof(small)), -600);
  // Three accepted lists and the refused one make four; the two calls with a null argument
  // returned -600 without reaching the session.
  ASSERT_EQ(seen().size(), 4u);
  EXPECT_EQ(seen()[0], (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(seen()[1], std::vector<std::string>{});
  EXPECT_EQ(seen()[2], std::vector<std::string>{"C"});
  qv_owned_media_session_destroy(s);
  // Puts the real factory back, so that later tests in this program do not get a RecordingZrtp.
  install_owned_zrtp_session_factory();
}

}  // namespace
}  // namespace quillon::media::testing
