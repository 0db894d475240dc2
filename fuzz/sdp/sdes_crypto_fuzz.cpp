// SDES a=crypto values, alone and in an offer. A key that reads must read
// back the same from the line written for it.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engines/media/sdp/media_section.h"
#include "engines/media/sdp/offer_answer.h"
#include "engines/media/sdp/session_description.h"

using namespace quillon::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SdpAttribute attribute{"crypto", text};
  SdesCrypto crypto;
  std::string error;
  const bool ok = parse_sdes_crypto(attribute, crypto, error);
  if (ok != error.empty()) abort();
  if (ok) {
    if (crypto.master_key_and_salt.size() != sdes_key_and_salt_length(crypto.suite_name)) abort();
    std::string key(4 * ((crypto.master_key_and_salt.size() + 2) / 3) + 1, '\0');
    key.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(key.data()),
                                                   crypto.master_key_and_salt.data(),
                                                   static_cast<int>(crypto.master_key_and_salt.size()))));
    SdpAttribute written{"crypto", std::to_string(crypto.tag) + " " + crypto.suite_name + " inline:" + key};
    SdesCrypto back;
    if (!parse_sdes_crypto(written, back, error) || !(back == crypto)) abort();
  }
  if (text.find_first_of("\r\n") != std::string::npos) return 0;

  // The same line in an SDES offer.
  const std::string offer =
      "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
      "m=audio 40000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\na=crypto:" +
      text + "\r\n";
  SessionDescription sdp;
  if (!parse_session_description(offer, sdp, error, kSdpLimits)) return 0;
  sdp.validate_offer(false, error);
  ParsedMediaSection audio;
  parse_audio_sdp(offer, audio, error, {true, true});
  return 0;
}
