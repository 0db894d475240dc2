// SRTP and SRTCP unprotection of received bytes under every suite. A refused
// packet comes back as it came in; what we protect ourselves unprotects to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engines/media/rtp/rtcp_packet.h"
#include "engines/media/rtp/rtp_header.h"
#include "engines/media/srtp/owned_srtp_context.h"

using namespace quillon::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int suite = data[0] % kSrtpSuiteCount;
  const bool rtcp = data[0] & 0x80;
  const std::vector<uint8_t> input(data + 1, data + size);

  const size_t key_length = srtp_key_salt_length(suite);
  std::vector<uint8_t> ours(key_length), theirs(key_length);
  for (size_t i = 0; i < key_length; ++i) {
    ours[i] = static_cast<uint8_t>(i * 7 + 1);
    theirs[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  // One receiver per suite lives across inputs: sessions are slow to make,
  // and random bytes never authenticate, so its state does not move.
  static std::unique_ptr<OwnedSrtpContext> receivers[kSrtpSuiteCount];
  std::unique_ptr<OwnedSrtpContext>& receiver = receivers[suite];
  if (receiver == nullptr) {
    receiver = OwnedSrtpContext::create();
    if (receiver->install_keys(suite, ours.data(), ours.size(), theirs.data(), theirs.size()) != 0) abort();
  }

  std::vector<uint8_t> packet = input;
  const int status = rtcp ? receiver->unprotect_rtcp(packet) : receiver->unprotect_rtp(packet);
  if (status != 0 && packet != input) abort();

  // What we protect ourselves goes through a fresh receiver.
  RtpHeader header;
  // SRTCP needs the sender's SSRC after the first header word.
  const bool protectable = rtcp ? input.size() >= 8 && is_rtcp_compound(input.data(), input.size())
                                : parse_rtp_header(input.data(), input.size(), &header) == 0;
  if (!protectable) return 0;
  auto sender = OwnedSrtpContext::create();
  auto fresh = OwnedSrtpContext::create();
  if (sender->install_keys(suite, theirs.data(), theirs.size(), ours.data(), ours.size()) != 0 ||
      fresh->install_keys(suite, ours.data(), ours.size(), theirs.data(), theirs.size()) != 0) {
    abort();
  }
  std::vector<uint8_t> protected_packet = input;
  if ((rtcp ? sender->protect_rtcp(protected_packet) : sender->protect_rtp(protected_packet)) != 0) abort();
  if (protected_packet.size() <= input.size()) abort();
  if ((rtcp ? fresh->unprotect_rtcp(protected_packet) : fresh->unprotect_rtp(protected_packet)) != 0) abort();
  if (protected_packet != input) abort();
  return 0;
}
